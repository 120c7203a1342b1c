// One output file, from its header to its index. It owns the file, and belongs to its writer's thread.
#pragma once

#include "foundation/base/result.h"
#include "foundation/file/file.h"
#include "isom/boxes.h"

namespace korvane::isom {

class MovieFile {
public:
    // After a failure no file is open, and none that this call made is left.
    Result Open(const std::string& name, bool is3gp);
    // Under "<stem>-<seconds>_<salt>.<extension>", waiting for the next second while that name is taken.
    Result OpenGenerated(const std::string& stem, uintptr_t salt, bool is3gp);
    // Closes and removes the file, if one is open.
    void Discard();

    bool IsOpen() const { return file_.IsOpen(); }
    const std::string& Name() const { return name_; }
    uint64_t Length() const { return length_; }
    uint32_t CreatedAt() const { return createdAt_; }

    // Takes a stretch of time and so many bytes into the account, unless the finished file would pass 4 GB or one of
    // its durations 31 bits.
    bool Admit(const Tracks& tracks, Micros from, Micros until, uint64_t bytes);
    // Writes a chunk and enters it in the track's index. After a failure only Complete is left to do.
    bool Append(TIsomTrack& track, const Chunk& chunk);
    // Writes the index and closes the file. When there is no room the last samples make way: kIsomErrWrite.
    // A file without samples is removed: kIsomErrNoSamples.
    Result Complete(Tracks& tracks, const MovieInfo& movie);

private:
    FileStatus Create(const std::string& name, FileMode mode);
    Result Begin(FileStatus created, bool is3gp);
    bool WriteEnding(uint64_t mediaEnd, ByteView trailer);
    void Rescue(Tracks& tracks, const MovieInfo& movie, ByteView trailer);

    File file_;
    std::string name_;
    uint32_t createdAt_ = 0;
    uint64_t length_ = 0; // up to the end of the last whole chunk
    bool tornTail_ = false;
    Micros earliest_ = 0;
    Micros latest_ = 0;
};

} // namespace korvane::isom
