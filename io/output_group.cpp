/*
 * Saves a list of files in batches of at most 64 open streams. A batch is written, its flushes are
 * started together and then waited for in turn, and its files are committed in list order. The
 * first file that fails ends the run, and destroying the streams still open discards what they
 * wrote.
 */
#include "io/output_group.h"

#include <algorithm>
#include <memory>

#include "io/stream.h"

namespace {

// Files open at once while a group is saved.
constexpr size_t kFilesAtOnce = 64;

// Commits a file, under another name as often as OnTaken gives one.
bool Place(TFileStream& file, size_t i, const TOutputGroupEvents& events) {
  if (file.Commit()) return true;
  std::string path;
  // A new name can be taken as well, so OnTaken is asked again until a commit succeeds, it
  // declines, or another kind of error comes up.
  while (file.Error().Kind == platform::ErrorKind::NameTaken && events.OnTaken && events.OnTaken(i, path)) {
    if (path.empty()) return true;  // the file there serves; the temporary one goes
    if (file.CommitAs(path)) return true;
  }
  return false;
}

}  // namespace

std::function<bool(TStream&)> WriteBytes(const std::vector<uint8_t>& bytes) {
  return [&bytes](TStream& file) {
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    return file.Write(bytes.data(), size) == size;
  };
}

bool SaveOutputGroup(const std::vector<TGroupedOutput>& files, const TOutputGroupEvents& events,
                     size_t& failed, platform::FileError& error) {
  auto turn = [&](size_t i) {
    if (events.OnTurn) events.OnTurn(i);
  };
  auto fail = [&](size_t i, const TFileStream& file) {
    failed = i;
    error = file.Error();
    return false;
  };
  std::vector<std::unique_ptr<TFileStream>> open(files.size());
  for (size_t first = 0; first < files.size(); first += kFilesAtOnce) {
    const size_t end = std::min(files.size(), first + kFilesAtOnce);
    size_t written = first;
    for (; written < end; ++written) {
      // An entry without Write keeps a null stream, which is why the later steps test the pointer.
      if (!files[written].Write) continue;
      const TFileStream::TMode mode =
          files[written].MayReplace ? TFileStream::TMode::CreateForWriting : TFileStream::TMode::CreateNew;
      open[written] = std::make_unique<TFileStream>(files[written].Path, mode);
      if (!files[written].Write(*open[written])) break;
    }
    for (size_t i = first; i < written; ++i)
      if (open[i]) open[i]->StartFlush();
    size_t flushed = first;
    while (flushed < written && (!open[flushed] || open[flushed]->Flush())) ++flushed;
    for (size_t i = first; i < flushed; ++i) {
      if (open[i] && !Place(*open[i], i, events)) {
        turn(i);
        return fail(i, *open[i]);
      }
      // Destroying the stream also drops the temporary file when OnTaken settled for the file
      // already there.
      open[i].reset();
      turn(i);
      if (events.OnSaved) events.OnSaved(i);
    }
    // Both loops above stop early only at an entry that has a stream, so open[flushed] is set
    // here.
    if (flushed < end) {
      turn(flushed);
      return fail(flushed, *open[flushed]);
    }
  }
  return true;
}
