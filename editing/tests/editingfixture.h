#pragma once
// What the document tests share: a temp folder with the XDG folders pointed into it, recording
// message box and file dialog, hand-driven timers, and a way to make a real undoable change.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "document/tests/tempfiles.h"
#include "editing/history/historyrecords.h"
#include "editing/surfacemanager.h"
#include "geometry/meshobj.h"
#include "platform/filedialog.h"
#include "platform/log.h"
#include "platform/messagebox.h"
#include "platform/timer.h"

// Sets an environment variable for the life of the guard.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~TScopedEnv() {
        if (had_) ::setenv(name_, old_.c_str(), 1);
        else ::unsetenv(name_);
    }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One undoable change: a new triangle object pushed as one step of the document's history.
inline TMeshObj& AddTriangleStep(TDocumentState& doc, const char* name, float z = 0) {
    TMeshObj* m = doc.Scene().NewObject(name);
    m->ManagedByHistory = true;
    for (int i = 0; i < 3; ++i) m->AddVertex(TVec3{float(i), float(i * i), z});
    const int c[3] = {0, 1, 2};
    m->AddPolygon(nullptr, c, false, false, 0, nullptr);
    doc.History.BeginBlock();
    auto* r = doc.History.Push(std::make_unique<THistoryCreatePoly>(), "Move");
    r->SetTarget(m);
    doc.History.ClearHistoryMarks(*m);
    r->SaveVertex(0, false, {});
    m->Vertex(0).Position.z += 1;
    doc.History.EndBlock();
    return *m;
}

class EditingTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir_.File(name); }

    TTempDir dir_;
    TScopedEnv home_{"HOME", dir_.File("home")};
    TScopedEnv config_{"XDG_CONFIG_HOME", dir_.File("config")};
    TScopedEnv state_{"XDG_STATE_HOME", dir_.File("state")};
    TScopedEnv data_{"XDG_DATA_HOME", dir_.File("data")};
    TRecordingMessageBox box_;
    TScopedMessageBox boxGuard_{&box_};
    TRecordingLog log_;
    TScopedLogSink logGuard_{&log_};
    TRecordingFileDialog dialog_;
    TManualTimerService timers_;
};
