// The order of one run: banner, guard, options, configuration, log, command, save, requests,
// queue, cleanup, exit code.
#include "driver/run.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>

#include "base/format.h"
#include "base/line_reader.h"
#include "base/log.h"
#include "base/text.h"
#include "base/version.h"
#include "config/area_database.h"
#include "config/config_writer.h"
#include "config/main_config.h"
#include "config/run_context.h"
#include "config/squish_config.h"
#include "driver/check.h"
#include "driver/dry_run_report.h"
#include "driver/journal_attempts.h"
#include "driver/options.h"
#include "driver/run_journal.h"
#include "driver/scan_passes.h"
#include "links/link_engine.h"
#include "links/notices.h"
#include "links/reports.h"
#include "links/response.h"
#include "mail/msgid_serial.h"
#include "mail/publication.h"
#include "mail/rescan_pending.h"
#include "mail/stored_message.h"
#include "platform/dry_run.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "platform/process.h"
#include "queue/queue_ageing.h"
#include "queue/unsent_requests.h"
#include "queue/uplink_queue.h"
#include "request/auto_create.h"
#include "request/description_import.h"
#include "request/held_answers.h"
#include "request/request_guard.h"
#include "request/request_processor.h"
#include "request/robot_rescan.h"

namespace tolm {
namespace {

constexpr const char* kQueueFile = "tolm.que";
constexpr const char* kStateFile = "tolm.sta";
constexpr const char* kOrgMsgFile = "orgmsg.tmp";

// Waits only while another instance holds the lock; a lock file that cannot be used at all
// ends the run instead of waiting for ever. False then, with the reason logged.
bool WaitForInstanceLock(platform::InstanceLock& lock, Log& log) {
  bool acquired = lock.TryAcquire();
  if (!acquired && lock.error() == 0) {
    log.Print("Waiting for %s to clear...\n", kSemaphoreName);
    do {
      acquired = lock.TryAcquire();
      platform::SleepMillis(1000);
    } while (!acquired && lock.error() == 0);
  }
  if (acquired) return true;
  log.LogMessage(0, "ERROR: lock '%s' %s", lock.path().c_str(),
                 platform::ErrorText(lock.error()).c_str());
  return false;
}

// Prints "response.tmp" after an empty line; nothing when it cannot be opened.
void ShowResponseFile(Log& log) {
  std::FILE* file = platform::OpenFile(kResponseFile, "r");
  if (file == nullptr) return;
  log.PrintText("\n");
  LineReader reader(file);
  std::string line;
  while (reader.Next(line)) {
    log.PrintText(line);
    log.PrintText("\n");
  }
  std::fclose(file);
}

// The text of "response.tmp"; nullopt when it cannot be opened.
std::optional<std::string> ReadResponseFile() {
  std::string text;
  if (platform::ReadRegularFile(kResponseFile, 64 << 20, text) != 0) return std::nullopt;
  return text;
}

// The -a list as a tag list, each tag with the given value.
TagList TagsFromAreaList(const std::optional<std::string>& areaList, std::int32_t value) {
  TagList tags;
  if (!areaList) return tags;
  for (const std::string& piece : SplitAreaList(*areaList)) AppendTag(tags, piece, value);
  return tags;
}

class Runner {
 public:
  Runner(const std::vector<std::string>& args, const RunEnvironment& env)
      : args_(args),
        log_(env.out, env.err),
        clock_(env.clock != nullptr ? env.clock : &systemClock_),
        ctx_{db_, log_, *clock_, state_} {
    // A hub's run logs tens of thousands of lines; they are written out in batches.
    log_.HoldLines(true);
  }

  // Run, with memory that runs out anywhere ending the run with exit code 9 and a line that
  // says so, instead of an abort.
  int RunWithinMemory();

 private:
  int Run();
  int OutOfMemory();
  int PrintInfo(InfoRequest request);
  int RunCheckCommand();
  // The run from the main configuration on, once the options are in force.
  int RunConfigured();
  // The run once the log file is open.
  int RunLogged(const MainConfigProblems& problems);
  // The command line as the run's first and last log lines name it.
  std::string CommandLineText() const;
  // With stamped log lines, the run's last line: its command line and exit code.
  void LogRunEnd(int code);
  int RunCommand(Command command);
  // Reads the tosser configuration; false, with one level-0 line naming it and the reason, when
  // it cannot be read.
  bool ReadTosserConfig();
  // False, with one level-0 line, when a node command has no node address as its second word.
  bool NodeAddressGiven(Command command);
  // False, with one level-0 line, when LINK or UNLINK has neither -a nor -g.
  bool SomethingToLink(Command command);
  // Names, at level 0, the -g letters that the node has no access to.
  void NameClosedGroups(const NodeEntry& node);
  // False, with one level-0 line naming it, when a mail directory that the command must read
  // is missing, no directory or cannot be listed, or a sending command has no NetMail line.
  bool MailDirectoriesUsable(Command command);
  // False, with one level-0 line naming it, when HELP cannot read the help text it sends.
  bool HelpTextUsable(Command command);
  void RunNodeCommand(Command command);
  void OrderCommandRescans();
  // The rescans of the requests still to be marked and of the RESCAN command, in that order.
  std::vector<RescanOrder> AcceptedRescans() const;
  // The guard of the netmail scan, its state read, when PasswordTries or ReplayDays is set.
  RequestGuard* OpenGuard();
  // Called when the configurations' temporaries and backups are ready and nothing is replaced
  // yet: writes the mail that waits for the save, the queue's and the guard's temporaries and
  // the journal of what is left to do. False (logged) stops the save.
  bool PrepareReplacement(const CreationNotices& notices, const std::vector<PendingRename>& renames,
                          RunJournal& journal);
  // Writes the guard's temporary into the journal's renames; false (logged) when it could not
  // be written.
  bool WriteGuardState(RunJournal& journal);
  // Removes what PrepareReplacement wrote for a save that did not happen.
  void AbandonReplacement(const RunJournal& journal);
  // Removes the held answers this run staged, whose requests stay unmarked.
  void RemoveHeldStaged();
  int Finish();
  // Sets tolm.rsq aside (logged) when three runs began to send its rescans and none ended.
  void GiveUpStuckRescans();
  // Sends the rescans of the run and those that earlier runs could not send (tolm.rsq).
  void SendRescans(const std::vector<RescanOrder>& orders);
  // Prints LINK's and UNLINK's result lines, each request that could not be sent said so.
  void ShowResultLines();

  const std::vector<std::string>& args_;
  Log log_;
  SystemClock systemClock_;
  const Clock* clock_;
  AreaDatabase db_;
  RunState state_;
  RunContext ctx_;
  UplinkQueue queue_;
  ScanOutcome outcome_;
  RunOptions options_;
  std::optional<platform::InstanceLock> lock_;  // beside the main configuration
  NetAddress nodeAddress_;
  std::string sysopName_;
  size_t queueRead_ = 0;  // queue entries read from the file; later ones are this run's
  AgeingOutcome ageing_;  // entries this run moved to another uplink or dropped
  std::vector<UnsentAsked> unsentAsked_;  // entries asked at last of an uplink with a Node line
  std::optional<RequestGuard> guard_;
  bool scanned_ = false;  // the netmail was scanned: held answers that are due go out
  bool journalWritten_ = false;
  bool runEndLogged_ = false;
  std::vector<RescanOrder> commandRescans_;   // the RESCAN command's, carried out after the save
  bool rescansJournaled_ = false;             // the journal carries the rescans out
  std::vector<StagedHeldAnswer> heldStaged_;  // held answers this run staged
  std::optional<std::string> resultLines_;    // LINK's and UNLINK's, shown at the end
};

// Commands that change nothing publish their mail as soon as it is written.
bool ChangesNothing(Command command) {
  switch (command) {
    case Command::List:
    case Command::Query:
    case Command::Linked:
    case Command::Unlinked:
    case Command::Help:
    case Command::Report:
    case Command::Notify:
    case Command::Avail:
    case Command::Connect:
      return true;
    default:
      return false;
  }
}

int Runner::Run() {
  // Like every tool's --help and --version: the text alone, needing no configuration and no
  // lock, whatever else the command line holds.
  if (InfoRequest info = FindInfoRequest(args_); info != InfoRequest::None) {
    return PrintInfo(info);
  }
  // A file-size limit must end in a failed write that the run handles, as a full disk does.
  platform::IgnoreFileSizeSignal();
  log_.Print("Squish area processor, %s - echo area manager for FidoNet hubs\n", kVersion);
  // The lock lives beside the main configuration, so -f is looked at before the lock is taken;
  // the options are applied for good only once it is held.
  RunOptions located;
  ApplyOptions(args_, located);
  lock_.emplace("TOLMSQ", platform::InstanceLock::LockDirectory(located.ConfigPath));
  if (!WaitForInstanceLock(*lock_, log_)) {
    // A lock that cannot be made because the configuration's folder is missing is the missing
    // configuration: name that, as a run that got as far as reading it would.
    if (!platform::PathExists(located.ConfigPath)) {
      log_.LogMessage(0, "cannot read %s: %s", located.ConfigPath.c_str(),
                      platform::ErrorText(ENOENT).c_str());
    }
    return 9;
  }

  std::optional<char> bad = ApplyOptions(args_, options_);
  // The options in front of an invalid one are in force, -x among them: a negative level
  // silences even the invalid option's line.
  log_.Verbosity = options_.Verbosity;
  if (bad) {
    // A lone "-" names no letter; the line then ends at the dash rather than in a zero byte.
    std::string letter = *bad ? std::string(1, *bad) : std::string();
    log_.LogMessage(0, "Invalid option -%s", letter.c_str());
    return 9;
  }
  state_.CheckLinks = options_.CheckLinks;
  state_.SyncMainConfig = options_.SyncMainConfig;
  if (options_.priority) platform::SetPriority(*options_.priority);
  if (!options_.dryRun) return RunConfigured();

  int error = 0;
  if (!platform::BeginDryRun(&error)) {
    log_.LogMessage(0, "ERROR: dry run impossible: %s", platform::ErrorText(error).c_str());
    return 9;
  }
  int code = RunConfigured();
  log_.Close();
  log_.PrintText(DryRunReport(platform::ActiveDryRun()->Changes()));
  platform::EndDryRun();
  return code;
}

int Runner::RunWithinMemory() {
  try {
    return Run();
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

int Runner::OutOfMemory() {
  // The unwinding gave back what the run held; should even this line find no memory, the
  // console still gets a word of it. A journal left behind is retried by the next run.
  try {
    log_.LogMessage(0, "ERROR: out of memory: the run stops here");
    LogRunEnd(9);
    log_.Close();
    log_.Print("exit code = %d\n", 9);
  } catch (const std::bad_alloc&) {
    std::fputs("ERROR: out of memory\n", stderr);
  }
  if (platform::ActiveDryRun() != nullptr) platform::EndDryRun();
  if (lock_) lock_->Release();
  return 9;
}

int Runner::RunConfigured() {
  MainConfigProblems problems;
  if (!ReadMainConfig(options_.ConfigPath, db_, log_, &problems)) {
    // The log file is named in the configuration: the console is the only place to say why.
    // A FIFO in the file's place has had its line from the reader.
    if (problems.openError != platform::kNotRegularFile) {
      log_.LogMessage(0, "cannot read %s: %s", options_.ConfigPath.c_str(),
                      platform::ErrorText(problems.openError).c_str());
    }
    return 9;
  }
  // Beside the configuration: one counter per hub.
  const std::string configDir = platform::DirectoryOf(options_.ConfigPath);
  state_.msgIds.file = configDir == "." ? kMsgIdFile : platform::JoinPath(configDir, kMsgIdFile);
  // CHECK writes nothing, not even the log; it never imports descriptions either.
  if (!args_.empty() && MatchCommand(args_[0]) == Command::Check) return RunCheckCommand();
  log_.Open(db_.settings.LogFile);
  if (db_.settings.LogStamp) {
    log_.StampLines(clock_, db_.settings.LogStamp->empty() ? std::string(kDefaultStampForm)
                                                           : *db_.settings.LogStamp);
    log_.LogMessage(1, " * Run of %s begins", CommandLineText().c_str());
  }
  const int code = RunLogged(problems);
  LogRunEnd(code);
  return code;
}

std::string Runner::CommandLineText() const {
  std::string text = "tolm";
  for (const std::string& word : args_) {
    text.push_back(' ');
    text += LoggableText(word);
  }
  return text;
}

void Runner::LogRunEnd(int code) {
  if (!log_.Stamping() || !log_.IsOpen() || runEndLogged_) return;
  runEndLogged_ = true;
  log_.LogMessage(1, " * Run of %s ends with exit code %d", CommandLineText().c_str(), code);
}

int Runner::RunLogged(const MainConfigProblems& problems) {
  // A mistyped keyword silently drops its setting: the log, which the sysop reads, names it.
  for (const std::string& line : problems.errorLines) log_.LogToFileOnly(line);
  for (const RefusedValue& refused : db_.settings.refusedValues) {
    log_.LogMessage(0, "error in tolm.cfg (%d) %s", refused.line,
                    RefusedValueText(refused).c_str());
  }
  GiveUpStuckRescans();
  // Before anything else: a run that was killed after its save is finished, and what a run
  // killed before it left staged is removed.
  if (FinishInterruptedRun(ctx_, kJournalFile, options_.ConfigPath)) {
    db_ = AreaDatabase();
    if (!ReadMainConfig(options_.ConfigPath, db_, log_)) return 9;
  }
  state_.holdMail = true;
  state_.spool.path = kSpoolFile;

  if (options_.importFile) {
    ImportDescriptions(*options_.importFile, options_.importReplaces, db_, log_);
    SaveConfig(options_.ConfigPath, std::string(), ctx_, nullptr);
    LogRunEnd(0);
    log_.Close();
    return 0;
  }

  Command command = args_.empty() ? Command::None : MatchCommand(args_[0]);
  if (command == Command::None) {
    if (!args_.empty() && !args_[0].empty() && args_[0][0] != '-') {
      // The word as typed, shown safely and within a line, before the usage.
      const std::string word = LoggableText(std::string_view(args_[0]).substr(0, 40));
      log_.LogToFileOnly(Format("Unknown command word '%s'", word.c_str()));
      log_.Print("Unknown command word '%s'\n", word.c_str());
    }
    log_.PrintText(UsageText());
    // A word typed wrong in a batch file must not read as a quiet night.
    return args_.empty() ? 0 : 9;
  }
  return RunCommand(command);
}

int Runner::PrintInfo(InfoRequest request) {
  if (request == InfoRequest::Help) {
    log_.PrintText(HelpText());
  } else {
    log_.Print("tolm %s\n", kVersion);
  }
  return 0;
}

int Runner::RunCheckCommand() {
  const std::string squishPath = db_.settings.SquishCfg.value_or(std::string());
  int openError = 0;
  ReadSquishConfig(squishPath, ctx_, &openError);
  std::string squishFailure = state_.squishFailure;
  if (openError != 0) {
    squishFailure = "cannot be read: " + (openError == platform::kNotRegularFile
                                              ? std::string("not a regular file")
                                              : platform::ErrorText(openError));
  }
  ReadQueue(kQueueFile, queue_, ctx_);
  int code =
      RunCheck(ctx_, queue_, CheckPaths{options_.ConfigPath, squishPath, kQueueFile, kHelpFile},
               squishFailure);
  lock_->Release();
  log_.Print("exit code = %d\n", code);
  return code;
}

int Runner::RunCommand(Command command) {
  if (!NodeAddressGiven(command)) return 9;
  if (NeedsNodeAddress(command)) {
    nodeAddress_ = CommandNodeAddress(args_, db_.MainAddress);
    const NodeEntry* node = db_.FindNode(nodeAddress_);
    if (node == nullptr) {
      log_.LogMessage(0, " - Node %s is undefined", AddressText(nodeAddress_).c_str());
      return 0;
    }
    sysopName_ = ReportName(*node);
    if (!SomethingToLink(command)) return 9;
    NameClosedGroups(*node);
  }

  if (!ReadTosserConfig()) return 9;
  if (!MailDirectoriesUsable(command) || !HelpTextUsable(command)) return 9;
  ReadQueue(kQueueFile, queue_, ctx_);
  queueRead_ = queue_.entries.size();
  // Before any request: one processed in this run then sees where an entry stands now. An
  // entry never asked is asked first, so that it does not age at an uplink that never saw it.
  unsentAsked_ = AskUnsentEntries(ctx_, queue_);
  ageing_ = AgeQueue(ctx_, queue_);

  if (command == Command::Scan || command == Command::AutoCreate) {
    ScanNetmail(ctx_, queue_, outcome_, OpenGuard());
    scanned_ = true;
  }
  if (command == Command::AutoCreate) ScanBadArea(ctx_, queue_);
  RunNodeCommand(command);
  if (ChangesNothing(command)) PublishStaged(ctx_);
  // An area that arrived in this run answers its aged entries itself.
  KeepEntriesOfPendingAreas(ctx_, queue_, ageing_);
  return Finish();
}

std::vector<RescanOrder> Runner::AcceptedRescans() const {
  std::vector<RescanOrder> rescans;
  for (const HandledRequest& request : outcome_.toMark) {
    rescans.insert(rescans.end(), request.rescanOrders.begin(), request.rescanOrders.end());
  }
  rescans.insert(rescans.end(), commandRescans_.begin(), commandRescans_.end());
  return rescans;
}

void Runner::OrderCommandRescans() {
  // Decided as the node's own request would be, the result lines shown as LINK shows its own.
  std::FILE* results = CreateResponseFile(log_, 0);
  if (results == nullptr) return;
  RescanAsked asked;
  asked.count = std::max<std::int32_t>(options_.rescanCount.value_or(0), 0);
  asked.days = std::max<std::int32_t>(options_.rescanDays.value_or(0), 0);
  RequestEffects effects;
  Request request{.ctx = ctx_,
                  .queue = queue_,
                  .senderName = std::string(),
                  .sender = nodeAddress_,
                  .node = *db_.FindNode(nodeAddress_),
                  .receipt = results,
                  .effects = effects};
  for (const std::string& tag : SplitAreaList(options_.areaList.value_or(std::string()))) {
    asked.tag = tag;
    DecideCommandRescan(request, asked);
  }
  if (int error = platform::FinishFile(results)) {
    log_.LogMessage(0, "ERROR: write '%s' %s", kResponseFile, platform::ErrorText(error).c_str());
  }
  ShowResponseFile(log_);
  commandRescans_ = std::move(effects.rescanOrders);
}

bool Runner::NodeAddressGiven(Command command) {
  // The node address is the second word: an option there, or nothing, would silently make the
  // command act for the main address.
  if (!NeedsNodeAddress(command) || (args_.size() > 1 && !args_[1].empty() && args_[1][0] != '-'))
    return true;
  std::string word = args_[0];
  for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  log_.LogMessage(0, "ERROR: %s needs a node address: tolm %s <node> ...", word.c_str(),
                  word.c_str());
  return false;
}

bool Runner::SomethingToLink(Command command) {
  if (command != Command::Link && command != Command::Unlink) return true;
  if (options_.groupMask != 0 || (options_.areaList && !SplitAreaList(*options_.areaList).empty()))
    return true;
  log_.LogMessage(0, "ERROR: nothing to %s: give -a or -g",
                  command == Command::Link ? "link" : "unlink");
  return false;
}

void Runner::NameClosedGroups(const NodeEntry& node) {
  // -g* means every group the node has; named letters beyond its groups do nothing for it.
  const GroupSet mask = options_.groupMask;
  if (mask == 0 || mask == kAllGroups || (mask & ~node.groups) == 0) return;
  log_.LogMessage(0, " * Groups %s are not open to %s: left out",
                  LetterText(mask & ~node.groups).c_str(), AddressText(node.address).c_str());
}

bool Runner::ReadTosserConfig() {
  // Without the tosser's links every answer would be wrong ("Already unlinked" for a linked
  // area, a queued request for one the hub carries) and the request marked done: stop instead.
  const std::string path = db_.settings.SquishCfg.value_or(std::string());
  if (path.empty()) {
    log_.LogMessage(0, "ERROR: no SquishCfg line in %s", options_.ConfigPath.c_str());
    return false;
  }
  int openError = 0;
  if (ReadSquishConfig(path, ctx_, &openError)) return true;
  // A failure midway, and a FIFO in the file's place, have had their line from the reader.
  if (openError != 0 && openError != platform::kNotRegularFile) {
    log_.LogMessage(0, "ERROR: read '%s' %s", path.c_str(), platform::ErrorText(openError).c_str());
  }
  return false;
}

// The commands that read the netmail directory or write their answers into it.
bool UsesNetmail(Command command) {
  switch (command) {
    case Command::Scan:
    case Command::AutoCreate:
    case Command::Help:
    case Command::Report:
    case Command::Avail:
    case Command::Notify:
      return true;
    default:
      return false;
  }
}

bool Runner::MailDirectoriesUsable(Command command) {
  // A batch file reads exit code 0 as a quiet night: a directory the run cannot read stops it,
  // as an unreadable Squish.cfg does, before anything is answered or changed. One that cannot
  // be written is logged where it fails, and what can be done is done.
  const std::optional<std::string>& netmail = db_.settings.NetMail;
  if (UsesNetmail(command) && !UsableMailDirectory(netmail)) {
    // Without the setting SCAN has nothing to scan, and NOTIFY may have nobody to send to; a
    // command that sends to its node has nowhere to write.
    if (command == Command::Scan || command == Command::AutoCreate || command == Command::Notify)
      return true;
    log_.LogMessage(0, "ERROR: no NetMail line in %s", options_.ConfigPath.c_str());
    return false;
  }
  if (UsesNetmail(command) && !platform::IsListableDirectory(*netmail)) {
    log_.LogMessage(0, "ERROR: NetMail directory %s %s", LoggableText(*netmail).c_str(),
                    MailDirectoryFault(*netmail, true).c_str());
    return false;
  }
  const std::optional<std::string>& badArea = db_.BadAreaPath;
  if (command != Command::AutoCreate || !UsableMailDirectory(badArea)) return true;
  const std::vector<std::string> faults = BadAreaFaults(*badArea, db_.BadAreaSquish);
  for (const std::string& fault : faults) log_.LogMessage(0, "ERROR: %s", fault.c_str());
  return faults.empty();
}

bool Runner::HelpTextUsable(Command command) {
  if (command != Command::Help || platform::IsReadableFile(kHelpFile)) return true;
  // It is looked for in the current directory, not beside -f's configuration: say which.
  const char* why = platform::PathExists(kHelpFile) ? "is no readable file" : "does not exist";
  log_.LogMessage(0, "ERROR: help text %s %s in %s", kHelpFile, why,
                  LoggableText(platform::CurrentDirectory().value_or(".")).c_str());
  return false;
}

void Runner::RunNodeCommand(Command command) {
  const GroupSet mask = options_.groupMask;
  switch (command) {
    case Command::Link:
    case Command::Unlink: {
      bool link = command == Command::Link;
      if (mask != 0) {
        LinkGroups(ctx_, "", nodeAddress_, link, mask, nullptr);
      } else {
        TagList tags = TagsFromAreaList(options_.areaList, link ? 1 : 0);
        LinkByTags(ctx_, queue_, "", nodeAddress_, tags, nullptr);
      }
      // Shown once the run knows whether its uplink requests went out.
      resultLines_ = ReadResponseFile();
      break;
    }
    case Command::List:
      ListAvailable(ctx_, "", nodeAddress_, false, "");
      ShowResponseFile(log_);
      break;
    case Command::Query:
    case Command::Linked:
    case Command::Unlinked:
      ListLinked(ctx_, "", nodeAddress_, false, "");
      ShowResponseFile(log_);
      break;
    case Command::Passive:
    case Command::Active:
      SetGroupsActive(ctx_, "", nodeAddress_, command == Command::Active,
                      mask != 0 ? mask : kAllGroups, nullptr);
      ShowResponseFile(log_);
      break;
    case Command::Help:
      db_.SenderAddress = db_.BestOwnAddress(nodeAddress_);
      SendHelp(ctx_, sysopName_, nodeAddress_);
      break;
    case Command::Report:
      db_.SenderAddress = db_.BestOwnAddress(nodeAddress_);
      ListLinked(ctx_, sysopName_, nodeAddress_, true, "Notification report");
      break;
    case Command::Notify:
      NotifyAll(ctx_);
      break;
    case Command::Avail:
      db_.SenderAddress = db_.BestOwnAddress(nodeAddress_);
      ListAvailable(ctx_, sysopName_, nodeAddress_, true, "Available report");
      break;
    case Command::Connect:
      ListConnected(ctx_, mask);
      ShowResponseFile(log_);
      break;
    case Command::Rescan:
      OrderCommandRescans();
      break;
    case Command::Scan:
    case Command::AutoCreate:
    case Command::Check:
    case Command::None:
      break;
  }
}

RequestGuard* Runner::OpenGuard() {
  const Settings& settings = db_.settings;
  if (settings.PasswordTries <= 0 && settings.ReplayDays <= 0) return nullptr;
  guard_.emplace(settings.PasswordTries, settings.ReplayDays);
  guard_->Read(kStateFile, clock_->Now(), log_);
  return &*guard_;
}

bool Runner::WriteGuardState(RunJournal& journal) {
  if (!guard_) return true;
  std::vector<std::string> marked;
  std::vector<HeldAnswer> held;
  for (HandledRequest& request : outcome_.toMark) {
    marked.push_back(request.path);
    for (HeldAnswer& answer : request.heldAnswers) held.push_back(std::move(answer));
  }
  guard_->KeepAcceptedOf(marked);
  // The held answers go first: a request is marked only once its answer is on disk, and one
  // whose state could not be written removes them again, since it is carried out anew.
  const std::string folder = HoldingFolder(options_.ConfigPath);
  if (!StoreHeldAnswers(folder, held, heldStaged_, log_)) {
    log_.LogMessage(0, " * %s not written: requests stay unmarked for the next run",
                    folder.c_str());
    return false;
  }
  std::optional<PendingRename> rename;
  if (guard_->WriteTemporary(kStateFile, clock_->Now(), log_, rename)) {
    if (rename) journal.renames.push_back(*rename);
    // Named with the save, through the journal: a kill before it leaves them staged, and the
    // next run, which carries their requests out again, removes them.
    journal.held = heldStaged_;
    return true;
  }
  RemoveHeldStaged();
  // Marked without the record, a lockout or an accepted MSGID would be forgotten; so the run
  // saves nothing, and its requests are carried out again.
  log_.LogMessage(0, " * %s not written: requests stay unmarked for the next run", kStateFile);
  return false;
}

bool Runner::PrepareReplacement(const CreationNotices& notices,
                                const std::vector<PendingRename>& renames, RunJournal& journal) {
  // Only areas that are in the new files are told about.
  SendCreationNotices(ctx_, notices);
  for (const AddressTags& request : db_.UplinkRequests) {
    if (!SendUplinkRequests(ctx_, request.address, request.tags)) {
      DropUnsentRequests(ctx_, queue_, outcome_, request.address, queueRead_);
      UndoMoves(ctx_, queue_, ageing_, request.address);
      UndoUnsentAsked(queue_, unsentAsked_, request.address);
    }
  }
  // What could not reach its uplink is remembered, to be asked once the uplink has a Node line.
  MarkUnsentEntries(db_, queue_);
  SendDropNotices(ctx_, queue_, ageing_);
  SendRefusalNotice(ctx_);
  journal.renames = renames;
  std::optional<PendingRename> queueRename;
  if (!WriteQueueTemporary(kQueueFile, queue_, ctx_, queueRename)) return false;
  if (queueRename) journal.renames.push_back(*queueRename);
  if (!WriteGuardState(journal)) {
    AbandonReplacement(journal);
    return false;
  }
  // Answers held by earlier runs tell of changes saved then; those that are due go out with
  // this run's mail, and their files go only once that mail is published.
  std::vector<std::string> released;
  if (scanned_) ReleaseHeldAnswers(ctx_, HoldingFolder(options_.ConfigPath), &released);
  // The journal names the bytes of mail without names, which must be on disk before it.
  if (!FlushSpool(ctx_)) {
    AbandonReplacement(journal);
    return false;
  }
  journal.mail = state_.staged;
  if (std::any_of(journal.mail.begin(), journal.mail.end(),
                  [](const StagedMail& m) { return m.stagedPath.empty(); })) {
    journal.spool = state_.spool.path;
  }
  for (const HandledRequest& request : outcome_.toMark) {
    journal.marks.push_back(JournalMark{request.path, request.rescanLines});
  }
  journal.rescanSize = platform::PathSize(kRescanFile);
  journal.deletes = released;
  journal.rescans = AcceptedRescans();
  for (RescanOrder& order : journal.rescans) order.run = RescanRunId();
  rescansJournaled_ = true;
  if (journal.Empty()) return true;
  if (!WriteJournal(kJournalFile, journal, log_)) {
    AbandonReplacement(journal);
    return false;
  }
  journalWritten_ = true;
  return true;
}

void Runner::AbandonReplacement(const RunJournal& journal) {
  // The configurations' temporaries are the save's own to remove; these are the run's.
  for (const PendingRename& rename : journal.renames) {
    if (rename.to != platform::ReplacementTarget(kQueueFile) &&
        rename.to != platform::ReplacementTarget(kStateFile)) {
      continue;
    }
    platform::RemovePath(rename.from);
  }
  RemoveHeldStaged();
  if (journalWritten_) platform::RemovePath(kJournalFile);
  journalWritten_ = false;
}

void Runner::RemoveHeldStaged() {
  for (const StagedHeldAnswer& answer : heldStaged_) platform::RemovePath(answer.staged);
  heldStaged_.clear();
}

int Runner::Finish() {
  // The link index of the reports is not needed past this point; the save wants the room.
  db_.ForgetLinkIndex();
  CreationNotices notices;
  RunJournal journal;
  // The save is one transaction: the mail it calls for, the queue and the guard's state are
  // written before anything is replaced, the journal says what is left to do, and nothing of
  // it is published unless both configurations were replaced.
  const bool saved = SaveConfig(
      options_.ConfigPath, db_.settings.SquishCfg.value_or(std::string()), ctx_,
      [this, &notices](std::FILE* newSquish, std::FILE* newMain) {
        CreatePendingAreas(ctx_, queue_, newSquish, newMain, notices);
      },
      [this, &notices, &journal](const std::vector<PendingRename>& renames) {
        return PrepareReplacement(notices, renames, journal);
      });
  if (saved) {
    state_.staged.clear();  // the journal's now
    if (!journal.Empty()) CarryOutJournal(ctx_, journal, kJournalFile);
  } else {
    AbandonReplacement(journal);
    if (!outcome_.toMark.empty() || !db_.PendingArea.empty()) {
      log_.LogMessage(0, " * Configuration not saved: requests stay unmarked for the next run");
    }
    // A receipt that says "Linked" for a link that was not saved must not go out.
    DiscardStaged(ctx_);
  }
  // A save that had nothing to replace left no journal for the rescans to go with. The
  // rescans that earlier runs could not send are tried again.
  std::vector<RescanOrder> unjournaled;
  if (saved && !rescansJournaled_) unjournaled = AcceptedRescans();
  SendRescans(unjournaled);
  RemoveSpool(ctx_);
  SaveMsgIdSerial(ctx_);
  int code = (state_.NetmailWritten ? 1 : 0) + (state_.PacketWritten ? 2 : 0);
  LogRunEnd(code);
  log_.Close();
  platform::RemovePath(kResponseFile);
  platform::RemovePath(kOrgMsgFile);
  platform::RemovePath(kRecipeFile);
  lock_->Release();
  ShowResultLines();
  log_.Print("exit code = %d\n", code);
  return code;
}

void Runner::GiveUpStuckRescans() {
  // Rescans whose sending ended three runs (memory that runs out, a crash) are given up as a
  // journal is, before this run's own rescans join them.
  if (!platform::PathExists(kPendingRescansFile)) return;
  const int attempts = JournalAttempts(kPendingRescansFile);
  if (attempts < kJournalAttempts) return;
  const std::string aside = DroppedJournalFile(kPendingRescansFile);
  log_.LogMessage(0, " * %s dropped: %d runs began to send its rescans and none ended; kept as %s",
                  kPendingRescansFile, attempts, aside.c_str());
  if (int error = platform::ReplaceAtomic(kPendingRescansFile, aside)) {
    log_.LogMessage(0, "ERROR: rename '%s to %s' %s", kPendingRescansFile, aside.c_str(),
                    platform::ErrorText(error).c_str());
    return;
  }
  ForgetJournalAttempts(kPendingRescansFile);
}

void Runner::SendRescans(const std::vector<RescanOrder>& orders) {
  // Each run that begins to send the pending rescans is counted first, so that a sending that
  // ends every run is given up (GiveUpStuckRescans).
  if (platform::PathExists(kPendingRescansFile) &&
      !RecordJournalAttempt(kPendingRescansFile, JournalAttempts(kPendingRescansFile) + 1, log_)) {
    return;  // uncounted, a run that dies in them could never give them up
  }
  // A rescan packet in the outbound wants the toss that an exit code of 2 calls for.
  if (CarryOutRescans(ctx_, orders) > 0) state_.PacketWritten = true;
  ForgetJournalAttempts(kPendingRescansFile);
}

void Runner::ShowResultLines() {
  if (!resultLines_) return;
  std::string text = std::move(*resultLines_);
  resultLines_.reset();
  // A request that could not be sent is said to be, where the line said "Requested from".
  for (const auto& [tag, uplink] : state_.unsentRequests) {
    const std::string where = AddressText(uplink);
    const std::string said = ResultLine(db_, tag, "Requested from " + where) + "\n";
    const size_t at = text.find(said);
    if (at == std::string::npos) continue;
    text.replace(
        at, said.size(),
        ResultLine(db_, tag, "Not requested: the request to " + where + " could not be sent") +
            "\n");
  }
  log_.PrintText("\n");
  log_.PrintText(text);
}

}  // namespace

int Run(const std::vector<std::string>& args, const RunEnvironment& env) {
  Runner runner(args, env);
  return runner.RunWithinMemory();
}

}  // namespace tolm
