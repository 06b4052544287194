/*
 * Opens, saves and backs up documents held in TDocumentState. A save writes a temporary file
 * beside the target, rotates older generations, and then renames the temporary over the target.
 * Automatic backups use the same save under their own names and are listed in an ini section for
 * recovery. Reads go through TLMXobject with a TContext that lets the reader fetch part sources,
 * which are other documents' scenes kept in partSources_ and keyed by comparable path. lent_
 * records each scene handed out as a part source, so a replaced or returned document scene moves
 * into the table instead of being dropped.
 */
#include "document/documentfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "document/paths.h"
#include "platform/log.h"
#include "platform/messagebox.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {
bool Exists(const std::string& path) {
    struct stat st;
    // Only regular files count; a folder or a path that cannot be resolved gives false.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string LowerCase(std::string s) {
    // Only ASCII letters change; other bytes, UTF-8 ones included, stay as they are.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string FolderOfPath(const std::string& path) {
    // "a/b.lmx" gives "a", "/b.lmx" gives "/", and a bare name gives ".".
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void SyncFolder(const std::string& folder) {
    // Flushes the folder itself so that a rename into it also reaches the disk. A folder that
    // cannot be opened is skipped without error.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A fresh, unused temporary name beside the target.
std::string TemporaryBeside(const std::string& path) {
    std::string base = path;
    size_t slash = base.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : base.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
    // For "docs/a.lmx" the pattern is "docs/.a.lmx.saving-XXXXXX"; with no slash the folder part
    // is left out.
    std::string pattern = (slash == std::string::npos ? std::string() : folder) + "." + name + ".saving-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // mkstemp creates the file, which reserves the name. The descriptor is closed at once and only
    // the name is returned.
    int fd = ::mkstemp(buf.data());
    if (fd < 0) throw EBlockFileError("cannot create a temporary file beside it: " + std::string(std::strerror(errno)), path);
    ::close(fd);
    return buf.data();
}

mode_t CurrentUmask() {
    // The umask can only be read by setting it, so it is set to 0 and immediately restored.
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

void ShowError(const std::string& key, const std::string& path, const std::string& reason) {
    std::string text = GetText(key) + " \"" + path + "\"";
    // The reason, when given, goes on a line of its own; the same text is both logged and shown.
    if (!reason.empty()) text += "\n" + reason;
    LogMessage(text);
    ShowMessageBox(text, mtError, mbOK);
}
// Elements read into a document are the document's: its undo history manages them.
void Register(TElement& e) {
    // Elements of other types are not marked themselves, but their children are still searched.
    // Null children are skipped.
    if (auto* managed = dynamic_cast<THistorySupportElement*>(&e)) managed->ManagedByHistory = true;
    for (TElement* c : e.Children())
        if (c) Register(*c);
}

void RegisterAll(TObject3DList& scene) {
    for (TElement* e : scene.Elements()) Register(*e);
}
} // namespace

bool HasExtension(const std::string& path, std::string_view extension) {
    // The suffix test ignores case: "A.LMX" matches ".lmx", and a path shorter than the extension
    // never matches.
    if (path.size() < extension.size()) return false;
    return LowerCase(path.substr(path.size() - extension.size())) == LowerCase(std::string(extension));
}

// The reader's view of the program: the receiving document's settings and part sources.
class TDocumentFiles::TContext : public ILMXLoadContext {
public:
    TContext(TDocumentFiles& files, TSavableData* settings) : files_(files), settings_(settings) {}
    TSavableData* DocumentSettings() override { return settings_; }
    TObject3DList* LoadPartSource(const std::string& path) override { return files_.LoadPartSource(path); }
    // Repairs and doubts are logged and collected in repairs_, which ReadFile clears at the start
    // of each read.
    void Repaired(std::string_view message) override {
        LogMessage(message);
        files_.repairs_.emplace_back(message);
    }
    void Doubt(std::string_view message) override { Repaired(message); }

private:
    TDocumentFiles& files_;
    TSavableData* settings_;
};

TDocumentFiles::TDocumentFiles(TDocumentFileSettings settings, TIniFile* ini, IDocumentHost* host)
    : Settings(std::move(settings)), host_(host), ini_(ini) {}

TDocumentFiles::~TDocumentFiles() = default;

void TDocumentFiles::ReadFile(const std::string& path, TObject3DList& scene, TSavableData* settings, int mode) {
    TLMXobject reader;
    // Exceptions from Open or Load reach the caller, which decides whether to show them or only
    // log them.
    repairs_.clear();
    reader.Open(path);
    TContext context(*this, settings);
    reader.Load(&context, scene, mode);
}

// ---------------------------------------------------------------------------------------------
// Saving

void TDocumentFiles::RotateGenerations(const std::string& path) {
    // Generations are kept only for .lmx paths, so backup files are never rotated.
    if (!HasExtension(path, ".lmx")) return;
    // Generations are named path.AutoBackUp1 up to path.AutoBackUpN, where N is clamped to 1..100.
    const int n = std::clamp(Settings.generationCount, 1, 100);
    auto name = [&](int k) { return k == 0 ? path : path + ".AutoBackUP" + std::to_string(k); };
    // The loop runs from the oldest down, so each rename goes to a name that is already free. With
    // N=3, number 3 is deleted, 2 becomes 3, 1 becomes 2, and the document is linked as 1.
    for (int k = n; k >= 0; --k) {
        const std::string from = name(k);
        if (!Exists(from)) continue;
        if (k == n) {
            ::unlink(from.c_str());
        } else if (k == 0) {
            // The document itself stays where it is until the new save replaces it in one step.
            const std::string to = name(1);
            ::unlink(to.c_str());
            // A hard link leaves the document in place under its own name; where linking fails, a
            // copy is made instead.
            if (::link(from.c_str(), to.c_str()) != 0) {
                std::error_code ec;
                fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
                if (ec) LogMessage("Cannot keep generation " + to + ": " + ec.message());
            }
        } else if (std::rename(from.c_str(), name(k + 1).c_str()) != 0) {
            LogMessage("Cannot move generation " + from + ": " + std::strerror(errno));
        }
    }
}

bool TDocumentFiles::Save(TDocumentState& doc, const std::string& path, bool backup) {
    std::string temporary;
    try {
        doc.StoreViewState();
        TLMXSaveOptions options;
        // The preview is asked of the host only when previews are wanted and a host exists.
        if (Settings.savePreview && host_) options.preview = host_->PreviewPicture(doc);
        temporary = TemporaryBeside(path);
        // Everything is written under the temporary name, so a failure here leaves the existing
        // file untouched.
        WriteLMXDocument(temporary, doc.Scene(), &doc.Settings, options);
        // The new file is complete and on disk: only now do the old ones move.
        if (Settings.keepGenerations && !backup) RotateGenerations(path);
        // Keep the permissions of the file being replaced.
        struct stat st;
        // An existing target passes on its permission bits. A new file gets 0666 less the umask,
        // as a plain create would. chmod failures are ignored.
        if (::stat(path.c_str(), &st) == 0) ::chmod(temporary.c_str(), st.st_mode & 07777);
        else ::chmod(temporary.c_str(), 0666 & ~CurrentUmask());
        // The rename replaces the target in one step; the temporary sits beside the target so both
        // are in the same folder.
        if (std::rename(temporary.c_str(), path.c_str()) != 0)
            throw EBlockFileError(std::string("cannot replace the file: ") + std::strerror(errno), path);
        // The name is cleared so that the catch below no longer deletes what is now the document.
        temporary.clear();
        SyncFolder(FolderOfPath(path));
    } catch (const std::exception& e) {
        // Only a temporary that was created and not yet renamed is removed.
        if (!temporary.empty()) ::unlink(temporary.c_str());
        // Manual saves report the error to the user; backups only log it.
        if (!backup) ShowError("restrCannotSave", path, e.what());
        else LogMessage("Auto backup failed: " + path + ": " + e.what());
        return false;
    }
    // A backup leaves the name, the modified flag and the recent files alone. Both kinds of save
    // mark the document saved and clear the auto-save flag.
    if (!backup) {
        doc.SetModified(false);
        doc.FileName = path;
        doc.Scene().FileName = path;
        if (host_) host_->RecentFileUsed(path);
    }
    doc.SetSaved(true);
    doc.SetAutoSaveDue(false);
    return true;
}

bool TDocumentFiles::SaveAs(TDocumentState& doc, IFileDialog& dialog) {
    // The dialog offers the current file's name, or Untitled.lmx for a document that has none.
    std::string suggested = doc.FileName.empty() ? "Untitled.lmx" : fs::path(doc.FileName).filename().string();
    auto chosen = dialog.AskSavePath("*.lmx", Settings.documentsFolder, suggested);
    if (!chosen || chosen->empty()) return false;
    std::string path = *chosen;
    // Overwriting an existing file asks first, and any answer but Yes cancels.
    if (Exists(path)) {
        std::string question = GetText("restrFile") + path + GetText("restrOverWrite");
        if (ShowMessageBox(question, mtInformation, mbYes | mbNo) != mrYes) return false;
    }
    // Unless the dialog folder is pinned, the next dialog opens in the folder this file went to.
    if (!Settings.keepDialogFolder) Settings.documentsFolder = FolderOfPath(path);
    return Save(doc, path, false);
}

// ---------------------------------------------------------------------------------------------
// Reading

TDocumentState* TDocumentFiles::Open(const std::string& path, std::unique_ptr<TDocumentState>& created) {
    // When this path is already open, that document is returned and created is left untouched.
    if (host_)
        if (TDocumentState* open = host_->FindOpenDocument(path)) return open;
    auto doc = std::make_unique<TDocumentState>();
    std::string error;
    // OpenInto has already shown the error, so a nullptr is all the caller gets.
    if (!OpenInto(*doc, path, &error)) return nullptr;
    created = std::move(doc);
    return created.get();
}

bool TDocumentFiles::OpenInto(TDocumentState& doc, const std::string& path, std::string* error) {
    if (!Exists(path)) {
        ShowError("restrNotFoundFile", path, "");
        if (host_) host_->RecentFileMissing(path);
        if (error) *error = "file not found";
        return false;
    }
    // Any extension that starts with .autobackup counts, in any case, so "a.lmx.AutoBackUp" does
    // too. Such a file opens without a file name and as modified.
    const bool autoBackup = LowerCase(fs::path(path).extension().string()).rfind(".autobackup", 0) == 0;
    // Read into fresh objects, so that a failure leaves the document as it was.
    TSavableData settings = doc.Settings;
    // When this file is already loaded as a part source, its scene object is taken over and only
    // the settings are read. Parts showing it then keep the same object.
    auto source = partSources_.find(ComparablePath(path));
    std::unique_ptr<TObject3DList> scene;
    doc.Loading = true;
    try {
        if (source != partSources_.end()) {
            ReadFile(path, *source->second, &settings, lmxSettingsOnly);
            scene = std::move(source->second);
            // The entry leaves the table but stays in lent_, so it returns to the table when the
            // document gives it up.
            partSources_.erase(source);
        } else {
            scene = std::make_unique<TObject3DList>();
            ReadFile(path, *scene, &settings, lmxAll);
        }
    } catch (const std::exception& e) {
        doc.Loading = false;
        ShowError("restrCannotLoad", path, e.what());
        if (error) *error = e.what();
        return false;
    }
    doc.Loading = false;
    scene->FileName = path;
    // The scene being replaced may be shown by parts; then it stays in the table.
    if (lent_.count(&doc.Scene())) KeepPartSource(std::unique_ptr<TObject3DList>(doc.ReleaseScene()));
    doc.AdoptScene(scene.release());
    doc.Settings = settings;
    doc.FileName = autoBackup ? std::string() : path;
    RegisterAll(doc.Scene());
    doc.LoadViewState();
    // The history is cleared because the scene and its elements are new.
    doc.History.Clear();
    doc.SetModified(autoBackup);
    doc.SetSaved(false);
    doc.SetAutoSaveDue(false);
    if (host_) host_->RecentFileUsed(path);
    return true;
}

bool TDocumentFiles::ImportAsDocument(TDocumentState& doc, const std::string& path, IForeignFileReader& reader,
                                     std::string* error) {
    // Unlike OpenInto, the foreign reader writes straight into doc. Success or not, the document
    // ends up unnamed and modified.
    if (!Exists(path)) {
        ShowError("restrNotFoundFile", path, "");
        if (host_) host_->RecentFileMissing(path);
        if (error) *error = "file not found";
        return false;
    }
    std::string reason;
    doc.Loading = true;
    bool ok;
    try {
        // A false return and a thrown exception are handled alike; either one's message ends up in
        // reason.
        ok = reader.Import(doc, path, reason);
    } catch (const std::exception& e) {
        ok = false;
        reason = e.what();
    }
    doc.Loading = false;
    // Nothing of it is on disk as a document yet.
    doc.FileName.clear();
    doc.SetModified(true);
    if (!ok) {
        // A reader that failed without saying why still gets a reason shown.
        if (reason.empty()) reason = "cannot read the file";
        ShowError("restrCannotLoad", path, reason);
        if (error) *error = reason;
    }
    return ok;
}

bool TDocumentFiles::Import(const std::string& path, TDocumentState& doc, std::string* error) {
    // Merges an .lmx file into the current scene without touching the settings. The document is
    // marked modified even when reading fails, since the scene may already hold part of the file.
    if (!Exists(path)) {
        ShowError("restrNotFoundFile", path, "");
        if (error) *error = "file not found";
        return false;
    }
    doc.Loading = true;
    try {
        ReadFile(path, doc.Scene(), nullptr, lmxImport);
    } catch (const std::exception& e) {
        doc.Loading = false;
        ShowError("restrCannotLoad", path, e.what());
        if (error) *error = e.what();
        doc.SetModified(true);
        return false;
    }
    doc.Loading = false;
    RegisterAll(doc.Scene());
    doc.SetModified(true);
    return true;
}

TObject3DList* TDocumentFiles::LoadPartSource(const std::string& path) {
    // Lookup order is an open document's live scene, which is then marked lent, then a scene
    // already in the table, then the file on disk. A missing file gives nullptr.
    if (host_)
        if (TDocumentState* open = host_->FindOpenDocument(path)) {
            lent_.insert(&open->Scene());
            return &open->Scene();
        }
    if (TObject3DList* known = FindPartSource(path)) return known;
    if (!Exists(path)) return nullptr;
    auto fresh = std::make_unique<TObject3DList>();
    fresh->FileName = path;
    // Entered before reading, so a document whose parts refer back to it does not load forever.
    TObject3DList& entry = KeepPartSource(std::move(fresh));
    ReadPartSource(path, entry);
    return &entry;
}

TObject3DList* TDocumentFiles::FindPartSource(const std::string& path) const {
    auto it = partSources_.find(ComparablePath(path));
    return it == partSources_.end() ? nullptr : it->second.get();
}

void TDocumentFiles::ReadPartSource(const std::string& path, TObject3DList& scene) {
    // Read errors are logged, not thrown, so the scene keeps whatever was read before the failure.
    try {
        ReadFile(path, scene, nullptr, lmxAll);
    } catch (const std::exception& e) {
        // A part shows whatever could be read of its source.
        LogMessage(std::string("Part source read with errors: ") + e.what());
    }
}

TObject3DList& TDocumentFiles::KeepPartSource(std::unique_ptr<TObject3DList> scene) {
    // Every kept scene is marked lent. A scene without a key, or one pushed out of its slot, goes
    // to retired_, so pointers that parts still hold stay valid.
    TObject3DList& kept = *scene;
    lent_.insert(&kept);
    const std::string key = ComparablePath(scene->FileName);
    if (key.empty()) {
        retired_.push_back(std::move(scene));
        return kept;
    }
    auto& slot = partSources_[key];
    if (slot) retired_.push_back(std::move(slot));
    slot = std::move(scene);
    return kept;
}

bool TDocumentFiles::ReturnScene(TDocumentState& doc, bool changesDiscarded) {
    // Only a lent scene is taken. Otherwise the document keeps its scene and false is returned.
    if (!lent_.count(&doc.Scene())) return false;
    // The history goes with the document; the scene is the table's from here on.
    TObject3DList& scene = KeepPartSource(std::unique_ptr<TObject3DList>(doc.ReleaseScene()));
    if (changesDiscarded) {
        // Parts show the file as it is on disk: the same scene object, read again.
        scene.Clear();
        if (!scene.FileName.empty() && Exists(scene.FileName)) ReadPartSource(scene.FileName, scene);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Automatic backups

std::string TDocumentFiles::BackupPath(TDocumentState& doc) {
    // A named document backs up beside itself: "a.lmx" gives "a.lmx.AutoBackUp".
    if (!doc.FileName.empty()) return doc.FileName + ".AutoBackUp";
    std::string folder = Settings.documentsFolder.empty() ? HomeFolder() : Settings.documentsFolder;
    // An untitled document gets its number once and keeps it. If nextUntitled_ is 1 and
    // Untitled-1's backup exists on disk, the document gets 2.
    if (doc.UntitledNumber <= 0) {
        // A number no other untitled document of this run, and no leftover file, uses.
        while (Exists(folder + "/Untitled-" + std::to_string(nextUntitled_) + ".lmx.AutoBackUp")) ++nextUntitled_;
        doc.UntitledNumber = nextUntitled_++;
    }
    return folder + "/Untitled-" + std::to_string(doc.UntitledNumber) + ".lmx.AutoBackUp";
}

bool TDocumentFiles::AutoBackup(TDocumentState& doc) {
    if (!doc.AutoSaveDue()) return false;
    // The due flag is cleared before saving, so a failed backup is not retried until the flag is
    // set again.
    doc.SetAutoSaveDue(false);
    const std::string path = BackupPath(doc);
    // Save marks the document saved, so the earlier value is kept here and put back afterwards.
    const bool saved = doc.Saved();
    if (!Save(doc, path, true)) return false;
    // A backup is no save: the document keeps its name and its modified state.
    doc.SetSaved(saved);
    RecordBackup(path);
    return true;
}

void TDocumentFiles::RecordBackup(const std::string& path) {
    if (!ini_) return;
    // LastBackUP names the newest backup. The BackUp keys are rewritten from 1 so they stay
    // numbered without gaps, and a new path is added at the end.
    ini_->WriteString("AutoSave", "LastBackUP", path);
    auto list = RecoveryBackups();
    if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
    for (const auto& key : ini_->Keys("AutoSave"))
        if (key.rfind("BackUp", 0) == 0) ini_->DeleteKey("AutoSave", key);
    for (size_t i = 0; i < list.size(); ++i) ini_->WriteString("AutoSave", "BackUp" + std::to_string(i + 1), list[i]);
    if (!ini_->Save()) LogMessage("Cannot write the recovery record " + ini_->Path());
}

std::vector<std::string> TDocumentFiles::RecoveryBackups() const {
    std::vector<std::string> r;
    if (!ini_) return r;
    for (const auto& key : ini_->Keys("AutoSave"))
        if (key.rfind("BackUp", 0) == 0) r.push_back(ini_->ReadString("AutoSave", key));
    return r;
}

void TDocumentFiles::ForgetBackup(const std::string& path) {
    if (!ini_) return;
    auto list = RecoveryBackups();
    // Every occurrence of the path is dropped and the rest are renumbered. LastBackUP goes too
    // when it names this path, and a failed ini save is not reported.
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    for (const auto& key : ini_->Keys("AutoSave"))
        if (key.rfind("BackUp", 0) == 0) ini_->DeleteKey("AutoSave", key);
    for (size_t i = 0; i < list.size(); ++i) ini_->WriteString("AutoSave", "BackUp" + std::to_string(i + 1), list[i]);
    if (ini_->ReadString("AutoSave", "LastBackUP") == path) ini_->DeleteKey("AutoSave", "LastBackUP");
    ini_->Save();
}
