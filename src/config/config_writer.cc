// Decides which configuration files a run must rewrite and replaces them safely: both
// temporaries complete and on disk, then both backups, then one atomic rename each.
#include "config/config_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/fs.h"

namespace tolm {
namespace {

// One configuration file being rewritten.
struct Rewrite {
  std::string livePath;
  std::string targetPath;  // the file replaced: the live path's final target when it is a link
  std::string tempPath;    // beside the target, so that the final rename is atomic
  std::string backupPath;  // in the current directory
  std::FILE* out = nullptr;
  std::unique_ptr<char[]> buffer;  // out's: megabytes are written, in large pieces
  bool wanted = false;   // the file has to be rewritten
  bool written = false;  // its temporary exists
  bool failed = false;
};

using FileWriter = std::function<int(std::FILE* oldFile, std::FILE* newFile)>;

std::string BesideFile(const std::string& live, const char* name) {
  std::string dir = platform::DirectoryOf(live);
  return dir == "." ? std::string(name) : platform::JoinPath(dir, name);
}

Rewrite PlanRewrite(const std::string& live, const std::string& temp, const std::string& backup,
                    bool wanted) {
  Rewrite job;
  job.livePath = live;
  // A linked configuration is replaced through the link: the link stays, and the backup
  // takes the target's old content rather than a second link to the file about to change.
  job.targetPath = wanted ? platform::ReplacementTarget(live) : live;
  job.tempPath = BesideFile(job.targetPath, temp.c_str());
  job.backupPath = backup;
  job.wanted = wanted;
  return job;
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file of the tosser configuration is rewritten when its lines hold a changed area.
bool HoldsChangedArea(const AreaDatabase& db, const SquishFile& file) {
  return std::any_of(file.areas.begin(), file.areas.end(), [&db](int index) {
    return (db.areas[static_cast<size_t>(index)].state & kSquishChanged) != 0;
  });
}

// An included file has its own temporary beside it ("<name>.tmp") and its own backup beside
// its path ("<path>.Old").
Rewrite PlanIncludeRewrite(const AreaDatabase& db, const SquishFile& file) {
  return PlanRewrite(file.path, FileNameOf(file.path) + ".tmp", file.path + ".Old",
                     HoldsChangedArea(db, file));
}

bool AnyAreaMarked(const AreaDatabase& db, std::uint32_t bit) {
  // Every area of the table counts, also those outside the iteration chain.
  for (const AreaEntry& area : db.areas) {
    if ((area.state & bit) != 0) return true;
  }
  return false;
}

// True when an area whose active links changed has a tosser line to hold them. The active
// links of an area without one cannot be kept anywhere: that is told, not hidden.
bool TosserLinesChanged(const AreaDatabase& db, Log& log) {
  bool changed = false;
  for (const AreaEntry& area : db.areas) {
    if ((area.state & kSquishChanged) == 0) continue;
    if ((area.state & kInSquish) != 0) {
      changed = true;
    } else {
      log.LogMessage(0, " * AREA %s has no line in Squish.Cfg, its links are not saved",
                     area.tag.c_str());
    }
  }
  return changed;
}

// Copies the old file through writer into a new temporary. The live file is never touched.
void WriteTemporary(Rewrite& job, Log& log, const FileWriter& writer) {
  std::FILE* in = platform::OpenRegular(job.targetPath, "rb", nullptr);
  if (in == nullptr) {
    log.LogMessage(0, "fido: fail(open) %s", job.livePath.c_str());
    job.failed = true;
    return;
  }
  // The new file keeps the old one's permissions: the main configuration holds passwords.
  int err = 0;
  job.out = platform::CreateReplacement(job.tempPath, job.targetPath, &err);
  if (job.out == nullptr) {
    std::fclose(in);
    log.LogMessage(0, "fail(create) %s", job.tempPath.c_str());
    job.failed = true;
    return;
  }
  job.written = true;
  constexpr size_t kBuffer = 64 * 1024;
  job.buffer = std::make_unique_for_overwrite<char[]>(kBuffer);
  std::setvbuf(job.out, job.buffer.get(), _IOFBF, kBuffer);
  err = writer(in, job.out);
  bool readFailed = std::ferror(in) != 0;
  std::fclose(in);
  if (err == kRefusedRewrite) {
    job.failed = true;  // the writer logged why
  } else if (err != 0) {
    log.LogMessage(0, "ERROR: write '%s' %s", job.tempPath.c_str(),
                   platform::ErrorText(err).c_str());
    job.failed = true;
  } else if (readFailed) {
    log.LogMessage(0, "ERROR: read '%s' %s", job.livePath.c_str(),
                   platform::ErrorText(EIO).c_str());
    job.failed = true;
  }
}

// Flushes, syncs and closes a temporary; every step checked.
void CloseTemporary(Rewrite& job, Log& log) {
  if (job.out == nullptr) return;
  int err = platform::FinishFile(job.out);
  job.out = nullptr;
  if (err != 0 && !job.failed) {
    log.LogMessage(0, "ERROR: write '%s' %s", job.tempPath.c_str(),
                   platform::ErrorText(err).c_str());
  }
  if (err != 0) job.failed = true;
}

void Abandon(Rewrite& job, Log& log) {
  if (job.out != nullptr) std::fclose(job.out);
  job.out = nullptr;
  if (job.written) platform::RemovePath(job.tempPath);
  job.written = false;
  if (job.wanted) log.LogMessage(0, "ERROR: %s not replaced, old file kept", job.livePath.c_str());
}

// The backup is a link to (or copy of) the live file, so the live name never goes missing.
bool MakeBackup(const Rewrite& job, Log& log) {
  RemoveIfPresent(log, job.backupPath);
  int err = platform::LinkOrCopy(job.targetPath, job.backupPath);
  if (err == 0) return true;
  log.LogMessage(0, "ERROR: rename '%s to %s' %s", job.targetPath.c_str(), job.backupPath.c_str(),
                 platform::ErrorText(err).c_str());
  return false;
}

bool ReplaceLive(const Rewrite& job, Log& log) {
  int err = platform::ReplaceAtomic(job.tempPath, job.targetPath);
  if (err == 0) return true;
  log.LogMessage(0, "ERROR: rename '%s to %s' %s", job.tempPath.c_str(), job.targetPath.c_str(),
                 platform::ErrorText(err).c_str());
  return false;
}

// Puts the backup's content back in place of a file that was already replaced, again through
// a temporary and one atomic rename.
void RestoreFromBackup(const Rewrite& job, Log& log) {
  int err = platform::LinkOrCopy(job.backupPath, job.tempPath);
  if (err == 0) err = platform::ReplaceAtomic(job.tempPath, job.targetPath);
  if (err == 0) return;
  platform::RemovePath(job.tempPath);
  log.LogMessage(0, "ERROR: rename '%s to %s' %s", job.backupPath.c_str(), job.targetPath.c_str(),
                 platform::ErrorText(err).c_str());
}

// Backups first, then the replacements; a failure leaves (or puts back) the old files.
bool Commit(const std::vector<Rewrite*>& jobs, Log& log, const BeforeReplace& beforeReplace) {
  bool ok = true;
  for (Rewrite* job : jobs) {
    if (job->written && ok) ok = MakeBackup(*job, log);
  }
  if (ok && beforeReplace) {
    std::vector<PendingRename> renames;
    for (Rewrite* job : jobs) {
      if (job->written) renames.push_back(PendingRename{job->tempPath, job->targetPath});
    }
    ok = beforeReplace(renames);
  }
  for (size_t i = 0; i < jobs.size() && ok; ++i) {
    if (!jobs[i]->written) continue;
    if (ReplaceLive(*jobs[i], log)) {
      jobs[i]->written = false;  // the temporary is the live file now
      continue;
    }
    ok = false;
    for (size_t j = 0; j < i; ++j) {
      if (jobs[j]->wanted && !jobs[j]->written && !jobs[j]->failed) {
        RestoreFromBackup(*jobs[j], log);
      }
    }
  }
  if (ok) return true;
  for (Rewrite* job : jobs) Abandon(*job, log);
  return false;
}

// Runs the area creation with its tosser lines held in memory (text), so that with SortSquish
// they join the regenerated block where they sort instead of following it. False when the
// memory could not be had or written.
bool CreateIntoMemory(const PendingAreaWriter& createPending, std::FILE* newMain,
                      std::string& text) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* memory = open_memstream(&buffer, &size);
  if (memory == nullptr) return false;
  createPending(memory, newMain);
  const bool written = std::ferror(memory) == 0;
  const bool closed = std::fclose(memory) == 0;
  if (buffer != nullptr) text.assign(buffer, size);
  std::free(buffer);
  return written && closed;
}

}  // namespace

bool SaveConfig(const std::string& mainPath, const std::string& squishPath, RunContext& ctx,
                const PendingAreaWriter& createPending, const BeforeReplace& beforeReplace) {
  AreaDatabase& db = ctx.db;
  Log& log = ctx.log;
  // Removing areas is only sound when the tosser configuration was actually read.
  const bool sync = ctx.state.SyncMainConfig && ctx.state.squishConfigRead;
  const bool pending = !db.PendingArea.empty();
  const bool tosserChanged = TosserLinesChanged(db, log);
  const bool passwordChanged =
      std::any_of(db.nodes.begin(), db.nodes.end(),
                  [](const NodeEntry& node) { return node.filePassword.has_value(); });
  Rewrite mainJob =
      PlanRewrite(mainPath, "tolm.tmp", "tolm.Old",
                  sync || pending || AnyAreaMarked(db, kConfigChanged) || passwordChanged);
  // The tosser configuration itself holds the lines of the areas of no included file.
  bool ownLinesChanged = tosserChanged;
  std::vector<Rewrite> includeJobs;
  if (!squishPath.empty() && db.squishFiles.size() > 1) {
    ownLinesChanged = HoldsChangedArea(db, db.squishFiles[0]);
    for (size_t i = 1; i < db.squishFiles.size(); ++i) {
      includeJobs.push_back(PlanIncludeRewrite(db, db.squishFiles[i]));
    }
  }
  Rewrite squishJob = PlanRewrite(squishPath, "Squish.tmp", "Squish.Old",
                                  !squishPath.empty() && (ownLinesChanged || pending));
  // Every file in the order written and replaced: both configurations, then included files.
  std::vector<Rewrite*> jobs = {&mainJob, &squishJob};
  for (Rewrite& job : includeJobs) jobs.push_back(&job);
  auto anyFailed = [&jobs] {
    return std::any_of(jobs.begin(), jobs.end(), [](const Rewrite* job) { return job->failed; });
  };
  if (std::none_of(jobs.begin(), jobs.end(), [](const Rewrite* job) { return job->wanted; })) {
    return !beforeReplace || beforeReplace({});
  }

  // Lines rebuilt from links that were never read would drop every link the file holds.
  if (squishJob.wanted && !ctx.state.squishConfigRead) {
    log.LogMessage(0, "ERROR: %s not read in this run", squishJob.livePath.c_str());
    squishJob.failed = true;
  }
  std::vector<UplinkChange> uplinkChanges;
  std::vector<std::string> removedTags;
  if (mainJob.wanted && !anyFailed()) {
    WriteTemporary(mainJob, log, [&](std::FILE* in, std::FILE* out) {
      return WriteMainConfig(in, out, ctx, sync, removedTags);
    });
  }
  // With SortSquish the created areas' lines are made first and merged into the block.
  const bool createSorted = pending && createPending && db.settings.SortSquish && squishJob.wanted;
  std::string createdSquish;
  if (createSorted && mainJob.written && !anyFailed() &&
      !CreateIntoMemory(createPending, mainJob.out, createdSquish)) {
    log.LogMessage(0, "ERROR: write '%s' %s", squishJob.tempPath.c_str(),
                   platform::ErrorText(ENOMEM).c_str());
    squishJob.failed = true;
  }
  if (squishJob.wanted && !anyFailed()) {
    WriteTemporary(squishJob, log, [&](std::FILE* in, std::FILE* out) {
      return WriteSquishConfig(in, out, ctx, uplinkChanges, 0, createdSquish);
    });
  }
  for (size_t i = 0; i < includeJobs.size(); ++i) {
    if (!includeJobs[i].wanted || anyFailed()) continue;
    WriteTemporary(includeJobs[i], log, [&](std::FILE* in, std::FILE* out) {
      return WriteSquishConfig(in, out, ctx, uplinkChanges, i + 1);
    });
  }
  // Pending areas join only files that will be replaced; otherwise they stay pending.
  if (!createSorted && !anyFailed() && createPending && (mainJob.written || squishJob.written)) {
    createPending(squishJob.out, mainJob.out);
  }
  for (Rewrite* job : jobs) CloseTemporary(*job, log);
  if (anyFailed()) {
    for (Rewrite* job : jobs) Abandon(*job, log);
    return false;
  }
  // Registered before the replacement, so that beforeReplace can write their requests; a save
  // that fails takes them back.
  std::vector<AddressTags> requestsBefore = db.UplinkRequests;
  for (const UplinkChange& change : uplinkChanges) {
    // The one link left may be a downlink: only an uplink is asked to stop or start a feed.
    const bool uplink =
        std::any_of(db.uplinks.begin(), db.uplinks.end(),
                    [&](const UplinkEntry& entry) { return entry.address == change.address; });
    if (!uplink) {
      log.LogMessage(1, " * %s of pass-through %s not asked of %s: no Uplink line names it",
                     change.value != 0 ? "Link" : "Unlink", change.tag.c_str(),
                     AddressText(change.address).c_str());
      continue;
    }
    db.AddUplinkRequest(change.address, change.tag, change.value);
  }
  if (!Commit(jobs, log, beforeReplace)) {
    db.UplinkRequests = std::move(requestsBefore);
    return false;
  }
  // Told only now: an area is removed only once the file without it is in place.
  for (const std::string& tag : removedTags) {
    log.LogMessage(0, "REMOVED %s from tolm.cfg", tag.c_str());
  }
  return true;
}

}  // namespace tolm
