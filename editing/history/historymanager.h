#pragma once
// THistoryManager: the undo history of one document. Operations push records into blocks; one
// block is one step of Undo and Redo. The manager also carries the document's modified, saved and
// auto-save-due states.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_set>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "editing/history/historyrecords.h"

// Work the history asks of the document and its windows. Every call does nothing until the
// document installs a host.
class IHistoryHost {
public:
    virtual ~IHistoryHost() = default;
    virtual void RestartAutoSaveTimer() {}
    // Recompute every bone's transforms and re-deform the objects they drive.
    virtual void ReevaluateDeformers() {}
    virtual void RefreshObjectWindow() {}
    virtual void RefreshMaterialWindow() {}
    virtual void RefreshDebugWindow() {}
    // A mesh's records changed: rebuild its display data.
    virtual void MeshChanged(TMeshObj&) {}
    // The active tool state as a block of bytes; false when there is none to capture.
    virtual bool CaptureToolState(std::vector<uint8_t>& state) {
        (void)state;
        return false;
    }
    // Exchanges the block with the active tool state.
    virtual void SwapToolState(std::vector<uint8_t>& state) { (void)state; }
};

class THistoryManager;

// BeginBlock now, EndBlock when the scope ends however it ends (an operation that raises too).
class THistoryBlockScope {
public:
    explicit THistoryBlockScope(THistoryManager& history);
    ~THistoryBlockScope();
    THistoryBlockScope(const THistoryBlockScope&) = delete;
    THistoryBlockScope& operator=(const THistoryBlockScope&) = delete;

private:
    THistoryManager& history_;
};

struct THistoryBlock {
    int Count = 0;       // records that make up the step
    uint64_t Serial = 0; // unique for the manager's life; eviction does not change it
    size_t Bytes = 0;    // memory its records held when the step was closed
};

class THistoryManager {
public:
    static constexpr int kInitialMaxBlocks = 10;
    static constexpr size_t kDefaultMemoryBudget = size_t(512) << 20;

    explicit THistoryManager(IHistoryHost* host = nullptr);
    ~THistoryManager();
    THistoryManager(const THistoryManager&) = delete;
    THistoryManager& operator=(const THistoryManager&) = delete;

    void BeginBlock();
    void EndBlock();
    // Closes a block that an operation left open (the views call it on the next press); true
    // when one was open.
    bool CloseAbandonedBlock();
    // Appends a record (the manager owns it from now on) and answers it.
    THistoryBase* Push(std::unique_ptr<THistoryBase> record, std::string_view description);
    template <class R> R* Push(std::unique_ptr<R> record, std::string_view description) {
        return static_cast<R*>(Push(std::unique_ptr<THistoryBase>(std::move(record)), description));
    }
    // The record at the current position, or null.
    THistoryBase* CurrentHistory() const;

    void Undo();
    void Redo();
    bool CanUndo() const { return currentRecord_ >= 0 && currentBlock_ >= 0; }
    bool CanRedo() const { return currentBlock_ < int(blocks_.size()) - 1; }

    // Drops the current block and everything after it without applying anything.
    void DiscardCurrentBlock();
    // Sets the undo depth; lowering it below the number of blocks drops the oldest blocks.
    // n <= 0 changes nothing.
    void SetMaxBlocks(int n);
    int MaxBlocks() const { return maxBlocks_; }
    // Bytes the records may hold; past it the oldest blocks are dropped (the newest one stays).
    void SetMemoryBudget(size_t bytes);
    size_t MemoryBudget() const { return memoryBudget_; }
    size_t MemoryBytes() const;

    // Clears the history marks on the mesh's records that the manager's records have set; the
    // step every operation takes after SetTarget, without visiting every record of the mesh.
    // Records that other code copies wholesale (mark included) are not covered; operations that
    // do that use ClearAllHistoryMarks.
    void ClearHistoryMarks(TMeshObj& mesh);
    // Clears the history mark on every vertex, UV vertex, edge and polygon of the mesh.
    static void ClearAllHistoryMarks(TMeshObj& mesh);

    // Document states. Modified: the current step differs from the one current at the last save.
    bool Modified() const;
    bool Saved() const { return saved_; }
    bool AutoSaveDue() const { return autoSaveDue_; }
    // A save finished: the current step becomes the saved one.
    void MarkSaved();
    // Forces the modified state (a change the history does not record, or a fresh document).
    void SetModified(bool on);
    // The auto-save timer fired: due while the document is modified.
    void AutoSaveTimerFired();
    void SetSaved(bool on) { saved_ = on; }
    void SetAutoSaveDue(bool on) { autoSaveDue_ = on; }
    // Forgets every step (a document just loaded starts with an empty history); the document is
    // then not modified.
    void Clear();

    // Element and material records ask for a window refresh while they apply.
    void RequestObjectWindowRefresh() { refreshObjects_ = true; }
    void RequestMaterialWindowRefresh() { refreshMaterials_ = true; }

    IHistoryHost& Host() const { return *host_; }
    void SetHost(IHistoryHost* host);

    int BlockCount() const { return int(blocks_.size()); }
    int RecordCount() const { return int(records_.size()); }
    int CurrentBlock() const { return currentBlock_; }
    int CurrentRecord() const { return currentRecord_; }
    int NestingDepth() const { return depth_; }
    bool BlockOpen() const { return blockOpen_; }
    const THistoryBlock& Block(int i) const { return blocks_.at(size_t(i)); }
    THistoryBase* Record(int i) const { return records_.at(size_t(i)).get(); }
    // The debug history listing: a separator before each block, "->" before the current record.
    std::vector<std::string> Listing() const;

private:
    void CloseBlock(bool openedByBegin);
    bool IsBlockEmpty(int block) const;
    int BlockStart(int block) const;
    // Frees the records from the index to the end, newest first.
    void FreeRecordsFrom(int index);
    void TruncateRedo();
    // Drops the oldest block. When every step is undone the oldest block is undone too, and the
    // remaining steps build on it, so the whole redo branch goes with it.
    void DropOldestBlock();
    void TrimToBudget();
    void FinishApply();
    uint64_t CurrentSerial() const;

    IHistoryHost* host_;
    std::deque<std::unique_ptr<THistoryBase>> records_;
    std::vector<THistoryBlock> blocks_;
    int maxBlocks_ = kInitialMaxBlocks;
    size_t memoryBudget_ = kDefaultMemoryBudget;
    int openCount_ = 0;
    int currentBlock_ = -1;
    int depth_ = 0;
    int currentRecord_ = -1;
    bool blockOpen_ = false;
    bool refreshObjects_ = false, refreshMaterials_ = false;
    bool forcedModified_ = false;
    bool saved_ = false;
    bool autoSaveDue_ = false;
    uint64_t nextSerial_ = 1;
    uint64_t baseSerial_ = 0;  // the state before the oldest kept block
    uint64_t savedSerial_ = 0; // the step current at the last save
    // Records that may have history marks set on live records (saved into or applied since their
    // marks were last cleared).
    std::unordered_set<THistoryBase*> dirty_;
};
