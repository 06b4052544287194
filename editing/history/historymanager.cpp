/*
 * Keeps one document's undo history as a flat deque of owned records split into consecutive
 * blocks, each block one Undo or Redo step. Push appends records; while BeginBlock/EndBlock
 * nesting is open they accumulate in openCount_, and CloseBlock turns them into a block, drops it
 * if nothing was saved, then enforces the block limit and memory budget. currentBlock_ and
 * currentRecord_ mark the last applied block and record (-1 when everything is undone); Undo walks
 * them back, Redo forward. Comparing the current block's serial with the saved one drives the
 * modified state.
 */
#include "editing/history/historymanager.h"

#include <algorithm>

#include <cstdio>

#include "platform/log.h"

namespace {
// Host used when none is given: every IHistoryHost call does nothing, so host_ is never null.
IHistoryHost g_noHost;
} // namespace

THistoryManager::THistoryManager(IHistoryHost* host) : host_(host ? host : &g_noHost) {}

THistoryManager::~THistoryManager() {
    FreeRecordsFrom(0);
}

void THistoryManager::SetHost(IHistoryHost* host) {
    host_ = host ? host : &g_noHost;
}

// ---------------------------------------------------------------------------------------------
// Blocks

void THistoryManager::BeginBlock() {
    // Only the outermost BeginBlock starts a block; nested calls only count depth, so an operation
    // that calls others still yields one Undo step.
    if (!blockOpen_) {
        openCount_ = 0;
        depth_ = 1;
        blockOpen_ = true;
    } else {
        ++depth_;
    }
}

void THistoryManager::EndBlock() {
    // Depth reaching zero, or going below it on an unmatched EndBlock, closes the block.
    --depth_;
    if (depth_ <= 0) {
        depth_ = 0;
        CloseBlock(true);
    }
}

bool THistoryManager::CloseAbandonedBlock() {
    if (!blockOpen_) return false;
    // Ignores the nesting depth: an operation that began twice and ended once is still closed as
    // one step.
    depth_ = 0;
    CloseBlock(true);
    return true;
}

THistoryBlockScope::THistoryBlockScope(THistoryManager& history) : history_(history) {
    history_.BeginBlock();
}

THistoryBlockScope::~THistoryBlockScope() {
    history_.EndBlock();
}

// The block is made of the last openCount_ records, since every record pushed while it was open
// went to the end of the deque.
void THistoryManager::CloseBlock(bool openedByBegin) {
    blockOpen_ = false;
    const int count = openCount_;
    openCount_ = 0;
    if (count <= 0) return;
    size_t bytes = 0;
    for (int i = std::max(0, int(records_.size()) - count); i < int(records_.size()); ++i)
        bytes += records_[i]->MemoryBytes();
    // Serials come from a counter that only grows, so no two blocks share a serial, even after one
    // is evicted.
    blocks_.push_back({count, nextSerial_++, bytes});
    currentBlock_ = int(blocks_.size()) - 1;
    // Only blocks opened by BeginBlock are dropped when empty; a lone pushed record keeps its
    // block.
    if (openedByBegin && IsBlockEmpty(currentBlock_)) {
        DiscardCurrentBlock(); // a step that changed nothing leaves no trace
        host_->RefreshDebugWindow();
        return;
    }
    // Enforced after the new block is counted: with a limit of 10, closing the 11th block drops
    // the oldest.
    if (int(blocks_.size()) > maxBlocks_) DropOldestBlock();
    TrimToBudget();
    if (currentBlock_ >= 0) {
        const int start = BlockStart(currentBlock_);
        for (int i = start; i < start + blocks_[currentBlock_].Count; ++i) {
            if (i < 0 || i >= int(records_.size())) {
                LogMessage("CurrentHistory is NULL.");
                break;
            }
            records_[i]->EndOfBlock();
        }
    }
    host_->RefreshDebugWindow();
}

bool THistoryManager::IsBlockEmpty(int block) const {
    const int start = BlockStart(block);
    for (int i = start; i < start + blocks_[block].Count && i < int(records_.size()); ++i)
        if (records_[i]->HasContent()) return false;
    return true;
}

// Blocks store only counts, so a block's first record index is the sum of the counts before it:
// counts 2, 3, 1 put block 2 at index 5.
int THistoryManager::BlockStart(int block) const {
    int start = 0;
    for (int b = 0; b < block; ++b) start += blocks_[b].Count;
    return start;
}

THistoryBase* THistoryManager::Push(std::unique_ptr<THistoryBase> record, std::string_view description) {
    if (!record) return nullptr;
    saved_ = false;
    autoSaveDue_ = false;
    host_->RestartAutoSaveTimer();
    // The record learns its manager here, so its tool-state capture and host calls only work once
    // it is pushed.
    record->manager_ = this;
    record->description_ = std::string(description);
    // Pushing after an Undo cuts off the redo branch: the records after currentRecord_ and the
    // blocks after currentBlock_ go.
    if (currentBlock_ < int(blocks_.size()) - 1) TruncateRedo();
    THistoryBase* r = record.get();
    // A new record may set marks as it saves, so it starts as a candidate for ClearHistoryMarks.
    dirty_.insert(record.get());
    records_.push_back(std::move(record));
    currentRecord_ = int(records_.size()) - 1;
    r->depth_ = depth_;
    if (blockOpen_) {
        ++openCount_;
    } else {
        // A record outside a block forms a block by itself, whatever it ends up saving.
        openCount_ = 1;
        CloseBlock(false);
    }
    return r;
}

THistoryBase* THistoryManager::CurrentHistory() const {
    if (currentRecord_ < 0 || currentRecord_ >= int(records_.size())) return nullptr;
    return records_[currentRecord_].get();
}

void THistoryManager::FreeRecordsFrom(int index) {
    if (index < 0) index = 0;
    while (int(records_.size()) > index) {
        dirty_.erase(records_.back().get());
        records_.pop_back();
    }
}

void THistoryManager::TruncateRedo() {
    FreeRecordsFrom(currentRecord_ + 1);
    blocks_.resize(size_t(currentBlock_ + 1));
}

void THistoryManager::DiscardCurrentBlock() {
    if (currentBlock_ < 0) {
        // Every step is undone: what is left is the redo branch.
        FreeRecordsFrom(0);
        blocks_.clear();
        currentRecord_ = -1;
        return;
    }
    // Blocks after the current one go too, since their records follow in the deque and
    // FreeRecordsFrom removes up to the end.
    const int start = BlockStart(currentBlock_);
    FreeRecordsFrom(start);
    blocks_.resize(size_t(currentBlock_));
    --currentBlock_;
    currentRecord_ = start - 1;
}

void THistoryManager::DropOldestBlock() {
    if (blocks_.empty()) return;
    if (currentBlock_ < 0) {
        FreeRecordsFrom(0);
        blocks_.clear();
        currentRecord_ = -1;
        return;
    }
    // Every index then shifts down by the block's count: with a first block of 3 records,
    // currentRecord_ 7 becomes 4.
    const int n = blocks_.front().Count;
    if (int(records_.size()) < n) {
        LogMessage("HistoryBlock underflow!");
    } else {
        // Newest first, as everywhere else: a later record of the block may refer to an element
        // that an earlier one owns.
        std::vector<std::unique_ptr<THistoryBase>> dropped;
        for (int i = 0; i < n; ++i) {
            dirty_.erase(records_.front().get());
            dropped.push_back(std::move(records_.front()));
            records_.pop_front();
        }
        while (!dropped.empty()) dropped.pop_back();
        currentRecord_ -= n;
    }
    // The dropped block's serial now names the state before the oldest kept block, so a save made
    // at that step still compares equal once everything is undone.
    baseSerial_ = blocks_.front().Serial;
    blocks_.erase(blocks_.begin());
    --currentBlock_;
}

void THistoryManager::SetMaxBlocks(int n) {
    if (n <= 0) return;
    while (int(blocks_.size()) > n) DropOldestBlock();
    maxBlocks_ = n;
}

void THistoryManager::SetMemoryBudget(size_t bytes) {
    memoryBudget_ = bytes;
    TrimToBudget();
}

size_t THistoryManager::MemoryBytes() const {
    size_t n = 0;
    for (const auto& r : records_) n += r->MemoryBytes();
    return n;
}

void THistoryManager::TrimToBudget() {
    if (blocks_.size() <= 1) return;
    // Closed steps do not change size, so their sizes are summed as they were when closed.
    size_t total = 0;
    for (const THistoryBlock& b : blocks_) total += b.Bytes;
    // Stops once the current block is the oldest, so the current step is never dropped for memory;
    // blocks of 300, 200 and 100 MB against 512 MB drop only the first.
    while (blocks_.size() > 1 && total > memoryBudget_ && currentBlock_ > 0) {
        total -= std::min(total, blocks_.front().Bytes);
        DropOldestBlock();
    }
}

// ---------------------------------------------------------------------------------------------
// Undo and Redo

void THistoryManager::Undo() {
    // Records set these flags from Apply; clearing them first means FinishApply refreshes only
    // what this step touched.
    refreshObjects_ = refreshMaterials_ = false;
    if (currentBlock_ >= 0) {
        // Walks currentRecord_ back through the block's records, applying each in reverse; a
        // missing record is logged, but the position still moves so the count stays in step.
        const int n = blocks_[currentBlock_].Count;
        for (int k = 0; k < n; ++k) {
            THistoryBase* r = CurrentHistory();
            if (!r) {
                LogMessage("CurrentHistory is NULL.");
            } else {
                dirty_.insert(r);
                r->Apply(false);
                r->RebuildTarget();
                r->ReleaseObserver();
            }
            --currentRecord_;
        }
        --currentBlock_;
    }
    FinishApply();
}

void THistoryManager::Redo() {
    refreshObjects_ = refreshMaterials_ = false;
    if (currentBlock_ < int(blocks_.size()) - 1) {
        ++currentBlock_;
        const int n = blocks_[currentBlock_].Count;
        for (int k = 0; k < n; ++k) {
            ++currentRecord_;
            THistoryBase* r = CurrentHistory();
            if (!r) {
                LogMessage("CurrentHistory is NULL.");
                continue;
            }
            dirty_.insert(r);
            r->Apply(true);
            r->RebuildTarget();
        }
    }
    FinishApply();
}

void THistoryManager::FinishApply() {
    host_->ReevaluateDeformers();
    if (refreshObjects_) host_->RefreshObjectWindow();
    if (refreshMaterials_) host_->RefreshMaterialWindow();
    host_->RefreshDebugWindow();
}

// Only records that saved or were applied since their marks were last cleared can have marks
// set (the current one also by restoring during a drag), so the cost follows what changed, not
// how many steps the history keeps.
void THistoryManager::ClearHistoryMarks(TMeshObj& mesh) {
    // Records are matched by the mesh's list owner, so any mesh of a tree clears the marks of
    // every record targeting that tree.
    TMeshObj* owner = mesh.ListOwner();
    THistoryBase* current = CurrentHistory();
    if (current && current->TargetListOwner() == owner) current->ClearHistoryMarks();
    for (auto it = dirty_.begin(); it != dirty_.end();) {
        if ((*it)->TargetListOwner() != owner) {
            ++it;
        } else if (*it == current) {
            ++it; // still being filled: it stays a candidate for the next clearing
        } else {
            (*it)->ClearHistoryMarks();
            it = dirty_.erase(it);
        }
    }
}

void THistoryManager::ClearAllHistoryMarks(TMeshObj& mesh) {
    auto clear = [](auto& list) {
        for (int i = 0; i < list.Count(); ++i) list[i].Flags.Clear(efHistory);
    };
    clear(mesh.Vertices());
    clear(mesh.UVVertices());
    clear(mesh.Edges());
    clear(mesh.Polygons());
}

// ---------------------------------------------------------------------------------------------
// Document states

uint64_t THistoryManager::CurrentSerial() const {
    return currentBlock_ >= 0 ? blocks_[currentBlock_].Serial : baseSerial_;
}

bool THistoryManager::Modified() const {
    // An open block with records counts as modified before it has a serial. Example: saved at
    // serial 5, Undo to 4 is modified, Redo back to 5 is not.
    return forcedModified_ || (blockOpen_ && openCount_ > 0) || CurrentSerial() != savedSerial_;
}

void THistoryManager::MarkSaved() {
    savedSerial_ = CurrentSerial();
    forcedModified_ = false;
    saved_ = true;
    autoSaveDue_ = false;
}

void THistoryManager::SetModified(bool on) {
    if (on)
        forcedModified_ = true;
    else {
        forcedModified_ = false;
        savedSerial_ = CurrentSerial();
    }
}

void THistoryManager::Clear() {
    FreeRecordsFrom(0);
    blocks_.clear();
    currentBlock_ = -1;
    currentRecord_ = -1;
    openCount_ = 0;
    depth_ = 0;
    blockOpen_ = false;
    baseSerial_ = nextSerial_++;
    forcedModified_ = false;
    savedSerial_ = CurrentSerial();
}

void THistoryManager::AutoSaveTimerFired() {
    if (Modified()) autoSaveDue_ = true;
}

std::vector<std::string> THistoryManager::Listing() const {
    std::vector<std::string> lines;
    int i = 0;
    auto recordLine = [&](int index) {
        const THistoryBase& r = *records_[index];
        char head[64];
        // For example "->3 : " marks record 3 as current; other records start with two spaces.
        std::snprintf(head, sizeof head, "%s%d : ", index == currentRecord_ ? "->" : "  ", index);
        lines.push_back(std::string(head) + r.ClassName() + " [" + r.Description() + "](" +
                        std::to_string(r.Depth()) + ")");
    };
    for (const THistoryBlock& b : blocks_) {
        lines.push_back("-----------------------------");
        for (int k = 0; k < b.Count && i < int(records_.size()); ++k, ++i) recordLine(i);
    }
    for (; i < int(records_.size()); ++i) recordLine(i); // records of a block still open
    return lines;
}
