#pragma once
// An advisory lock that tells running copies of the program apart: the first copy holds an
// exclusive lock on a lock file in the settings folder for as long as it runs; a later copy that
// cannot get it knows that another copy owns the settings file. The system drops the lock when the
// holder ends, however it ends, so a crash never leaves a stale lock behind.

#include <string>

class TInstanceLock {
public:
    TInstanceLock() = default;
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    // Tries to take the lock without waiting (creating the file when missing); true when held.
    bool Acquire(const std::string& path);
    void Release();
    bool Held() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};
