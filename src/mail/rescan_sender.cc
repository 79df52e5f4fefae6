// Rescans into the outbound. The packet is written whole under a name no mailer reads and
// renamed (never over anything) before the flow file names it, and the flow file is touched
// only while this run holds the node's busy file, so the mailer never sends half a packet and
// no line of another program's flow file is lost. Where a node's packet stands is recorded in
// the pending rescans before each step that a kill could cut, so the next run finishes it
// rather than sending it again.
#include "mail/rescan_sender.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "base/format.h"
#include "base/text.h"
#include "config/squish_words.h"
#include "mail/mail_file.h"
#include "mail/outbound.h"
#include "mail/publication.h"
#include "mail/rescan_packet.h"
#include "mail/rescan_pending.h"
#include "mail/squish_base.h"
#include "mail/stored_message.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace tolm {
namespace {

bool IsSquishArea(const AreaEntry& area) {
  return SquishOptionsStoreSquishBase(area.squishOptions.value_or(std::string()));
}

// The own address that best matches node: same zone and net, then same zone, else the main one.
NetAddress OwnAddressFor(const AreaDatabase& db, const NetAddress& node) {
  for (const NetAddress& own : db.ownAddresses)
    if (own.zone == node.zone && own.net == node.net) return own;
  return db.OwnAddressForZone(node);
}

// Makes the directories of place below the outbound root, which must exist already.
int MakePlace(const std::string& root, const OutboundPlace& place) {
  if (!platform::IsDirectory(root)) return ENOENT;
  const std::string zoneDir = platform::DirectoryOf(place.stem);
  const std::string parent = platform::DirectoryOf(zoneDir);
  if (parent != zoneDir && parent != "." && !platform::IsDirectory(parent)) {
    if (int error = platform::MakeDirectory(parent, 0777)) return error;
  }
  return platform::MakeDirectory(place.directory, 0777);
}

// A relative Outbound names a folder below the directory the run works in; the flow file
// must name the packet for a mailer that runs elsewhere.
std::string AbsoluteOutbound(const std::string& outbound) {
  if (outbound.empty() || outbound[0] == '/') return outbound;
  const std::optional<std::string> cwd = platform::CurrentDirectory();
  if (!cwd) return outbound;
  std::string relative = outbound;
  while (relative.size() > 2 && relative.compare(0, 2, "./") == 0) relative.erase(0, 2);
  return platform::JoinPath(*cwd, relative);
}

// The busy file's content: the process and a marker, so that a run can tell a busy file a
// killed run of ours left from one another program holds.
constexpr const char* kBusyMarker = "tolm";
constexpr std::int64_t kMaxBusySize = 256;

bool IsStaleBusyFileOfOurs(const std::string& path) {
  std::string text;
  if (platform::ReadRegularFile(path, kMaxBusySize, text) != 0) return false;
  int pid = 0;
  char marker[16] = {};
  if (std::sscanf(text.c_str(), "%d %15s", &pid, marker) != 2) return false;
  return std::string_view(marker) == kBusyMarker && pid > 0 &&
         (pid == platform::ProcessId() || !platform::ProcessAlive(pid));
}

// Makes the busy file at path with its content whole: written without a name first, then
// named where nothing is, so that a kill never leaves an empty busy file that no run could
// tell as ours. Where that cannot be done, made exclusively and written. 0 or the errno value
// (EEXIST when the name is taken).
int CreateBusyFile(const std::string& path) {
  const std::string content = Format("%d %s\n", platform::ProcessId(), kBusyMarker);
  platform::UnnamedFile unnamed;
  if (int error = unnamed.Create(platform::DirectoryOf(path)); error != platform::kNoUnnamedFiles) {
    if (error == 0) error = unnamed.Write(content);
    return error == 0 ? unnamed.Link(path) : error;
  }
  int error = 0;
  std::FILE* file = platform::CreateExclusive(path, &error);
  if (file == nullptr) return error;
  error = platform::WriteAll(file, content);
  if (std::fclose(file) != 0 && error == 0) error = errno;
  if (error != 0) platform::RemovePath(path);
  return error;
}

enum class Busy { Taken, Held, Failed };

// Takes the node's busy file, removing a stale one of ours first; error set when not taken.
Busy TakeBusyFile(const std::string& path, int& error) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    error = CreateBusyFile(path);
    if (error == 0) return Busy::Taken;
    if (error != EEXIST || attempt > 0 || !IsStaleBusyFileOfOurs(path)) break;
    if (int removeError = platform::RemovePath(path); removeError != 0 && removeError != ENOENT) {
      error = removeError;
      return Busy::Failed;
    }
  }
  return error == EEXIST ? Busy::Held : Busy::Failed;
}

// A locked base is waited for this long, once per run.
constexpr int kRescanLockWaitMs = 5000;
constexpr std::int64_t kMaxFlowSize = std::int64_t{16} << 20;

// True when the node's flow file has the line that sends packet.
bool FlowNames(const std::string& flow, const std::string& packet) {
  std::string text;
  if (platform::ReadRegularFile(flow, kMaxFlowSize, text) != 0) return false;
  std::string line = FlowFileLine(packet);
  line.pop_back();
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view got(text.data() + at, end - at);
    if (!got.empty() && got.back() == '\r') got.remove_suffix(1);
    if (got == line) return true;
    at = end + 1;
  }
  return false;
}

// True when the file at path is there and does not end in a line end.
bool EndsWithoutLineEnd(const std::string& path) {
  if (platform::PathSize(path) <= 0) return false;
  int error = 0;
  std::FILE* file = platform::OpenRegular(path, "rb", &error);
  if (file == nullptr) return false;
  int last = std::fseek(file, -1, SEEK_END) == 0 ? std::fgetc(file) : '\n';
  std::fclose(file);
  return last != '\n' && last != EOF;
}

// Appends the packet's line to the node's flow file, on a line of its own; 0 or the errno.
int AppendFlowLine(const OutboundPlace& place, const std::string& packet) {
  const std::string path = place.stem + ".flo";
  const bool breakFirst = EndsWithoutLineEnd(path);
  std::FILE* flow = platform::OpenFile(path, "a");
  if (flow == nullptr) return errno;
  std::string line = FlowFileLine(packet);
  if (breakFirst) line.insert(line.begin(), '\n');
  int error = platform::WriteAll(flow, line);
  int closeError = platform::FinishFile(flow);
  return error != 0 ? error : closeError;
}

// A name of the form "<8 hex digits>.pkt" that nothing in the directory has now.
std::string FreePacketName(const OutboundPlace& place, std::uint32_t seed) {
  for (std::uint32_t n = 0; n < 1000; ++n) {
    std::string target = Format("%s/%08x.pkt", place.directory.c_str(), seed + n);
    if (!platform::PathExists(target)) return target;
  }
  return std::string();
}

// What one node may still be sent in this run.
struct NodeBudget {
  std::uint64_t messages = 0;
  std::uint64_t bytes = 0;
  bool cut = false;  // a message did not fit
};

// The run's sending of the pending rescans.
class RescanSender {
 public:
  RescanSender(RunContext& ctx, PendingRescans& pending)
      : ctx_(ctx), pending_(pending), now_(ctx.clock.Now()) {}

  // Sends what is pending for node; the messages sent.
  int SendNode(const NetAddress& node);

 private:
  RunContext& ctx_;
  PendingRescans& pending_;
  const LocalTime now_;
  BaseReadCache cache_;
  std::string busy_;  // the busy file held now

  std::vector<const PendingRescan*> RescansOf(const NetAddress& node) const;
  RescanSending* SendingOf(const NetAddress& node);
  // The node's packet written and named in its flow file while its busy file is held; the
  // messages sent, or -1 (logged) when it could not be done.
  int Deliver(const RescanOrder& first, const OutboundPlace& place);
  // True (logged) when the packet of a step a killed run recorded went out already.
  bool SentBefore(const RescanSending& step, const std::string& flow);
  // The packet staged and its step recorded: 1, or 0 when there is nothing to send, -1
  // (logged) when it could not be done.
  int Stage(const RescanOrder& first, const OutboundPlace& place, RescanSending& step,
            int& messages);
  // The staged packet named and put into the flow file; the messages, or -1 (logged).
  int Publish(const OutboundPlace& place, const RescanSending& step, int messages);
  // A staged packet of the node's rescans; its path (empty when it has no messages or failed,
  // failed then set) and the messages in it.
  std::string WritePacket(const RescanOrder& first, const OutboundPlace& place, int& messages,
                          bool& failed);
  int StreamOrder(const RescanOrder& order, MailFile& file, NodeBudget& budget);
  // Records the node as done: its rescans leave the pending set, and only its busy file is
  // left to remove.
  void Done(const NetAddress& node);
  void Failed(const NetAddress& node);
  bool Record();
};

std::vector<const PendingRescan*> RescanSender::RescansOf(const NetAddress& node) const {
  std::vector<const PendingRescan*> of;
  for (const PendingRescan& p : pending_.rescans)
    if (p.order.node == node) of.push_back(&p);
  return of;
}

RescanSending* RescanSender::SendingOf(const NetAddress& node) {
  for (RescanSending& s : pending_.sending)
    if (s.node == node && !s.sent) return &s;
  return nullptr;
}

// A run killed after a node's rescans were done left its busy file: removed, if still ours.
void RemoveBusyFilesLeft(PendingRescans& pending) {
  auto& sending = pending.sending;
  for (const RescanSending& s : sending)
    if (s.sent && IsStaleBusyFileOfOurs(s.busy)) platform::RemovePath(s.busy);
  sending.erase(
      std::remove_if(sending.begin(), sending.end(), [](const RescanSending& s) { return s.sent; }),
      sending.end());
}

bool RescanSender::Record() { return WritePendingRescans(kPendingRescansFile, pending_, ctx_.log); }

void RescanSender::Done(const NetAddress& node) {
  auto& rescans = pending_.rescans;
  rescans.erase(std::remove_if(rescans.begin(), rescans.end(),
                               [&](const PendingRescan& p) { return p.order.node == node; }),
                rescans.end());
  auto& sending = pending_.sending;
  sending.erase(std::remove_if(sending.begin(), sending.end(),
                               [&](const RescanSending& s) { return s.node == node; }),
                sending.end());
  sending.push_back(RescanSending{node, {}, {}, true, busy_});
  Record();
}

void RescanSender::Failed(const NetAddress& node) {
  const std::uint32_t today = DosStamp(now_);
  const std::uint32_t oldest = DosStampDaysBefore(now_, kRescanRetryDays);
  auto& rescans = pending_.rescans;
  for (PendingRescan& p : rescans) {
    if (!(p.order.node == node)) continue;
    if (p.firstFailure == 0) p.firstFailure = today;
    if (p.firstFailure < oldest) {
      ctx_.log.LogMessage(0, " * Rescan of %s for %s dropped: not sent for %d days",
                          p.order.tag.c_str(), AddressText(node).c_str(), kRescanRetryDays);
    }
  }
  rescans.erase(std::remove_if(rescans.begin(), rescans.end(),
                               [&](const PendingRescan& p) {
                                 return p.order.node == node && p.firstFailure < oldest;
                               }),
                rescans.end());
}

int RescanSender::SendNode(const NetAddress& node) {
  const std::vector<const PendingRescan*> rescans = RescansOf(node);
  if (rescans.empty()) return 0;
  const RescanOrder first = rescans.front()->order;
  const std::string text = AddressText(node);
  const OutboundPlace place = OutboundPlaceOf(first.outbound, first.homeZone, node);
  if (first.outbound.empty() || MakePlace(first.outbound, place) != 0) {
    ctx_.log.LogMessage(0,
                        " * Rescan for %s: no usable Outbound in the tosser's configuration,"
                        " kept for a later run",
                        text.c_str());
    Failed(node);
    return 0;
  }
  // The mailer's busy file: while another program holds it, the node's files are not ours.
  const std::string busy = place.stem + ".bsy";
  int error = 0;
  if (Busy taken = TakeBusyFile(busy, error); taken != Busy::Taken) {
    ctx_.log.LogMessage(0, " * Rescan for %s: %s %s, not sent; kept for a later run", text.c_str(),
                        busy.c_str(),
                        taken == Busy::Held ? "is held" : platform::ErrorText(error).c_str());
    Failed(node);
    return 0;
  }
  busy_ = busy;
  int sent = Deliver(first, place);
  if (sent < 0) Failed(node);
  platform::RemovePath(busy);
  // Its record goes with the next write of the set.
  auto& sending = pending_.sending;
  sending.erase(std::remove_if(sending.begin(), sending.end(),
                               [&](const RescanSending& s) { return s.node == node && s.sent; }),
                sending.end());
  return std::max(sent, 0);
}

int RescanSender::Deliver(const RescanOrder& first, const OutboundPlace& place) {
  const NetAddress& node = first.node;
  RescanSending step;
  int messages = 0;
  if (RescanSending* left = SendingOf(node)) {
    // A killed run got this far; the busy file it held kept the mailer away since.
    step = *left;
    if (SentBefore(step, place.stem + ".flo")) {
      Done(node);
      return 0;
    }
  } else if (int staged = Stage(first, place, step, messages); staged <= 0) {
    if (staged == 0) Done(node);
    return staged;
  }
  return Publish(place, step, messages);
}

bool RescanSender::SentBefore(const RescanSending& step, const std::string& flow) {
  const std::string node = AddressText(step.node);
  if (FlowNames(flow, step.packet)) {
    ctx_.log.LogMessage(1, " - Rescan for %s: %s was sent already", node.c_str(),
                        step.packet.c_str());
    return true;
  }
  // The step is recorded only once the staging file is whole, and renaming it keeps one of
  // the two names: with neither there, another program took the packet (a mailer that
  // removed the busy file as stale sends it), and a second one would repeat the rescan.
  if (platform::PathExists(step.packet) || platform::PathExists(step.staged)) return false;
  ctx_.log.LogMessage(0, " * Rescan for %s: %s is gone, taken as sent", node.c_str(),
                      step.packet.c_str());
  return true;
}

int RescanSender::Stage(const RescanOrder& first, const OutboundPlace& place, RescanSending& step,
                        int& messages) {
  bool failed = false;
  step.node = first.node;
  step.staged = WritePacket(first, place, messages, failed);
  if (failed) return -1;
  if (step.staged.empty()) return 0;
  step.packet = FreePacketName(place, StringCrc32(AddressText(first.node) + HeaderDate(now_)));
  pending_.sending.push_back(step);
  if (step.packet.empty() || !Record()) {
    pending_.sending.pop_back();
    platform::RemovePath(step.staged);
    return -1;
  }
  return 1;
}

int RescanSender::Publish(const OutboundPlace& place, const RescanSending& step, int messages) {
  // As for the run's other mail: the packet's bytes on the disk before its name, and its name
  // and flow line before the step is recorded as done.
  SyncFileSystems(ctx_, {place.directory});
  if (!platform::PathExists(step.packet)) {
    if (int error = platform::RenameNoReplace(step.staged, step.packet)) {
      ctx_.log.LogMessage(0, "ERROR: rename '%s to %s' %s", step.staged.c_str(),
                          step.packet.c_str(), platform::ErrorText(error).c_str());
      return -1;
    }
  }
  if (int error = AppendFlowLine(place, step.packet)) {
    ctx_.log.LogMessage(0, "ERROR: write '%s.flo' %s", place.stem.c_str(),
                        platform::ErrorText(error).c_str());
    return -1;
  }
  SyncFileSystems(ctx_, {place.directory});
  ctx_.log.LogMessage(1, " - Rescan for %s: %d messages in %s", AddressText(step.node).c_str(),
                      messages, step.packet.c_str());
  Done(step.node);
  return messages;
}

// The node's packet password from the tosser configuration; empty for none.
std::string PacketPasswordOf(const AreaDatabase& db, const NetAddress& node) {
  for (const auto& [address, password] : db.squishPasswords)
    if (address == node) return password;
  return std::string();
}

std::string RescanSender::WritePacket(const RescanOrder& first, const OutboundPlace& place,
                                      int& messages, bool& failed) {
  MailFile file;
  std::string staged;
  const std::uint32_t seed = StringCrc32(AddressText(first.node) + HeaderDate(now_));
  for (std::uint32_t n = 0; n < 1000 && !file.IsOpen(); ++n) {
    staged = Format("%s/tolm%u.stg", place.directory.c_str(), seed + n);
    if (int error = file.Create(staged); error != 0 && error != EEXIST) break;
  }
  if (!file.IsOpen()) {
    ctx_.log.LogMessage(0, "fail(create) %s, kept for a later run", staged.c_str());
    failed = true;
    return std::string();
  }
  const Settings& settings = ctx_.db.settings;
  NodeBudget budget{static_cast<std::uint64_t>(std::max(settings.RescanBudgetMessages, 0)),
                    static_cast<std::uint64_t>(std::max(settings.RescanBudgetKilobytes, 0)) * 1024,
                    false};
  const std::string head =
      RescanPacketHead(first.ours, first.node, PacketPasswordOf(ctx_.db, first.node), now_);
  // The packet's own bytes count too.
  budget.bytes -= std::min<std::uint64_t>(budget.bytes, head.size() + kPacketEnd.size());
  file.Write(head);
  for (const PendingRescan* p : RescansOf(first.node))
    messages += StreamOrder(p->order, file, budget);
  if (budget.cut) {
    ctx_.log.LogMessage(0,
                        " * Rescan for %s: RescanBudget of %d messages and %d KB reached,"
                        " the rest not sent",
                        AddressText(first.node).c_str(), settings.RescanBudgetMessages,
                        settings.RescanBudgetKilobytes);
  }
  file.Write(kPacketEnd);
  if (messages == 0) {
    file.Discard();
    return std::string();
  }
  if (!file.Close()) {
    ctx_.log.LogMessage(0, "fail(write) %s, kept for a later run", staged.c_str());
    failed = true;
    return std::string();
  }
  return staged;
}

int RescanSender::StreamOrder(const RescanOrder& order, MailFile& file, NodeBudget& budget) {
  const std::string node = AddressText(order.node);
  const std::uint32_t wanted =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(order.maxCount, budget.messages));
  BaseSelection sel{wanted, order.days > 0 ? DosStampDaysBefore(now_, order.days) : 0,
                    budget.bytes};
  int count = 0;
  MessageVisitor visit = [&](BaseMessage&& message) {
    std::string bytes = RescanPackedMessage(order.ours, order.node, order.tag, message, now_);
    if (bytes.size() > budget.bytes) {
      budget.cut = true;
      return false;
    }
    file.Write(bytes);
    budget.bytes -= bytes.size();
    --budget.messages;
    ++count;
    return true;
  };
  BaseRead read = wanted == 0 ? BaseRead()
                  : order.squish
                      ? VisitSquishFiles(order.basePath, sel, kRescanLockWaitMs, &cache_, visit)
                      : VisitMsgArea(order.basePath, sel, &cache_, visit);
  // The budget cut this rescan short only when the base had more to give.
  if (read.bytesReached || (wanted < order.maxCount && count == static_cast<int>(wanted)))
    budget.cut = true;
  if (read.status != BaseStatus::Ok) {
    ctx_.log.LogMessage(0, " * Rescan of %s for %s: message base %s cannot be read (%s)",
                        order.tag.c_str(), node.c_str(), order.basePath.c_str(),
                        LoggableText(read.detail).c_str());
  }
  if (read.skippedLong > 0) {
    ctx_.log.LogMessage(0, " * Rescan of %s for %s: %u messages longer than %zu KB skipped",
                        order.tag.c_str(), node.c_str(), static_cast<unsigned>(read.skippedLong),
                        kMaxRescanText / 1024);
  }
  ctx_.log.LogMessage(1, " - Rescan of %s for %s: %d messages", order.tag.c_str(), node.c_str(),
                      count);
  return count;
}

}  // namespace

std::string RescanRunId() {
  static const std::string id = Format(
      "%d-%llx", platform::ProcessId(),
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
  return id;
}

std::string RescanOrderWords(const RescanOrder& o) {
  return RecordWord(o.tag) + " " + RecordWord(AddressText(o.node)) +
         Format(" %u %d ", static_cast<unsigned>(o.maxCount), o.days) + RecordWord(o.basePath) +
         (o.squish ? " 1 " : " 0 ") + RecordWord(o.outbound) + Format(" %d ", o.homeZone) +
         RecordWord(AddressText(o.ours));
}

bool ReadRescanOrderWords(const std::vector<std::string>& words, size_t first, RescanOrder& o) {
  const std::string* w = words.data() + first;
  int squish = 0;
  o.tag = w[0];
  ParseAddress(w[1], o.node);
  o.basePath = w[4];
  o.outbound = w[6];
  ParseAddress(w[8], o.ours);
  if (!RecordNumber(w[2], 0, UINT32_MAX, o.maxCount) || !RecordNumber(w[3], 0, INT32_MAX, o.days) ||
      !RecordNumber(w[5], 0, 1, squish) || !RecordNumber(w[7], INT16_MIN, INT16_MAX, o.homeZone))
    return false;
  o.squish = squish == 1;
  return true;
}

bool ResolveRescanOrder(const AreaDatabase& db, RescanOrder& order) {
  const AreaEntry* area = db.FindArea(order.tag);
  if (area == nullptr || !area->squishPath || area->squishPath->empty() || !db.squishOutbound)
    return false;
  order.basePath = *area->squishPath;
  order.squish = IsSquishArea(*area);
  order.outbound = AbsoluteOutbound(*db.squishOutbound);
  order.homeZone = db.MainAddress.zone;
  order.ours = OwnAddressFor(db, order.node);
  return true;
}

std::uint64_t FitRescanOrder(RescanOrder& order, std::uint64_t bytesLeft, const LocalTime& now,
                             bool& cut) {
  cut = false;
  const BaseSelection sel{order.maxCount, order.days > 0 ? DosStampDaysBefore(now, order.days) : 0,
                          bytesLeft};
  // Choosing only: no lock wait (the writer waits), no message read.
  const BaseRead read = order.squish ? VisitSquishFiles(order.basePath, sel, 0, nullptr, {})
                                     : VisitMsgArea(order.basePath, sel, nullptr, {});
  if (read.status != BaseStatus::Ok) return 0;
  if (read.bytesReached) {
    cut = true;
    order.maxCount = read.chosen;
  }
  return read.chosenBytes;
}

bool RescanBaseFound(const AreaEntry& area) {
  if (!area.squishPath || area.squishPath->empty()) return false;
  if (IsSquishArea(area)) return FindSquishFiles(*area.squishPath).has_value();
  return platform::IsListableDirectory(*area.squishPath);
}

bool KeepRescans(RunContext& ctx, const std::vector<RescanOrder>& orders) {
  PendingRescans pending;
  if (orders.empty()) return true;
  if (!ReadPendingRescans(kPendingRescansFile, pending, ctx.log)) return false;
  return !AddPendingRescans(pending, orders) ||
         WritePendingRescans(kPendingRescansFile, pending, ctx.log);
}

int CarryOutRescans(RunContext& ctx, const std::vector<RescanOrder>& orders) {
  if (orders.empty() && !platform::PathExists(kPendingRescansFile)) return 0;
  PendingRescans pending;
  if (!ReadPendingRescans(kPendingRescansFile, pending, ctx.log)) return 0;
  if (AddPendingRescans(pending, orders)) {
    WritePendingRescans(kPendingRescansFile, pending, ctx.log);
  }
  RemoveBusyFilesLeft(pending);
  // Nodes in the order of their first rescan; each gets one packet.
  std::vector<NetAddress> nodes;
  for (const PendingRescan& p : pending.rescans)
    if (std::find(nodes.begin(), nodes.end(), p.order.node) == nodes.end())
      nodes.push_back(p.order.node);
  RescanSender sender(ctx, pending);
  int sent = 0;
  for (const NetAddress& node : nodes) sent += sender.SendNode(node);
  // The journals taken in are finished by now.
  if (pending.rescans.empty() && pending.sending.empty()) pending.runIds.clear();
  WritePendingRescans(kPendingRescansFile, pending, ctx.log);
  return sent;
}

}  // namespace tolm
