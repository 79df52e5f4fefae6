// The echomail packet writer: one message in one type-2+ packet, from and to MainAddress.
#include "mail/packet_writer.h"

#include <cerrno>
#include <cstdint>

#include "base/format.h"
#include "base/text.h"
#include "base/version.h"
#include "mail/coding.h"
#include "mail/mail_file.h"
#include "mail/msg_header.h"
#include "mail/msgid_serial.h"
#include "mail/packet_format.h"
#include "mail/publication.h"
#include "mail/stored_message.h"
#include "mail/text_pieces.h"
#include "platform/fs.h"

namespace tolm {
namespace {

// Takes the next free packet number after the run's counter and creates the staging file that
// is to get it. path is that number's name, empty when NetFile is not set or no number is
// left. 0 or an errno value.
int CreatePacket(RunContext& ctx, MailFile& packet, std::string& path) {
  const std::optional<std::string>& dir = ctx.db.settings.NetFile;
  std::int32_t& counter = ctx.state.packetCounter;
  path.clear();
  if (!UsableMailDirectory(dir)) return -1;
  while (counter < INT32_MAX - 1) {
    ++counter;
    std::string name = Format("%s/0000%4.4x.PKT", dir->c_str(), static_cast<unsigned>(counter));
    if (platform::PathExists(name)) continue;
    path = name;
    // A number taken meanwhile by another program is found at publication, which moves on.
    return CreateStaged(ctx, *dir, packet);
  }
  return -1;
}

// The body lines from AREA: to the end-of-text zero byte.
void WriteMessageText(RunContext& ctx, MailFile& packet, std::uint32_t serial,
                      std::string_view areaTag, TextPieceReader& reader) {
  const NetAddress& main = ctx.db.MainAddress;
  std::string tag(areaTag);
  packet.Write(Format("AREA:%s%c", tag.c_str(), 13));
  packet.Write(Format("%cMSGID: %s %8.8x%c", 1, AddressText(main).c_str(), serial, 13));
  if (main.point != 0) packet.Write(Format("%cFMPT %d%c", 1, main.point, 13));
  packet.Write("\r");
  std::string line;
  while (reader.Next(line)) {
    line.push_back('\r');
    packet.Write(line);
  }
  packet.Write(Format("%c--- Quorbel(OS/2) %s%c", 13, kVersion, 13));
  packet.Write(Format(" * Origin: %s (%s)%c", ctx.db.settings.Origin.c_str(),
                      AddressText(main).c_str(), 13));
  packet.Write(Format("SEEN-BY: %d/%d%c", main.net, main.node, 13));
  packet.Write(std::string_view("\0", 1));
}

// A zero-terminated string of the packed message, cut to its field's limit.
std::string PacketString(std::string_view text, size_t fieldSize) {
  std::string out(CutText(text, fieldSize - 1));
  out.push_back('\0');
  return out;
}

// Everything after the file's creation: headers, the strings, the text, the packet's end.
// path is the packet's final name.
void WritePacket(RunContext& ctx, MailFile& packet, const std::string& path, const LocalTime& now,
                 std::string_view toName, std::string_view subject, std::string_view areaTag,
                 TextPieceReader& reader) {
  std::string date = HeaderDate(now);
  // With UseMSGID every message of the hub takes its serial from the one counter.
  std::uint32_t serial = ctx.db.settings.UseMSGID
                             ? NextMsgIdSerial(ctx)
                             : StringCrc32(path + date + std::string(areaTag));
  const NetAddress& main = ctx.db.MainAddress;
  packet.WriteBytes(EncodePacketHeader(PacketHeader{main, main, now}));
  packet.WriteBytes(EncodePackedMsgHeader(PackedMsgHeader{main, main, date}));
  packet.Write(PacketString(toName, kMsgNameSize));
  packet.Write(Format("Quorbel%c", 0));
  packet.Write(PacketString(subject, kMsgSubjectSize));
  WriteMessageText(ctx, packet, serial, areaTag, reader);
  packet.Write(std::string_view("\0\0", 2));
}

}  // namespace

int SendEchoPacket(RunContext& ctx, std::string_view toName, std::string_view subject,
                   const NetAddress& address, const std::string& textPath,
                   std::string_view areaTag) {
  FilePtr text = OpenBinary(textPath, "rb");
  if (text == nullptr) {
    ctx.log.LogMessage(0, "fido: fail(open) %s", textPath.c_str());
    return -1;
  }
  LocalTime now = ctx.clock.Now();
  MailFile packet;
  std::string path;
  int error = CreatePacket(ctx, packet, path);
  if (path.empty()) {
    // No name to show: the directory (or the missing keyword) tells the sysop what to fix.
    const std::optional<std::string>& setting = ctx.db.settings.NetFile;
    std::string dir = UsableMailDirectory(setting) ? *setting : "NetFile";
    ctx.log.LogMessage(0, "fail(create) %s", dir.c_str());
    return -1;
  }
  std::string to(toName);
  ctx.log.LogMessage(1, " - Pkt Sent %s to %s (%s)", path.c_str(), to.c_str(),
                     AddressText(address).c_str());
  if (error != 0) {
    ctx.log.LogMessage(0, "fail(create) %s", path.c_str());
    return -1;
  }
  TextPieceReader reader(text.get());
  WritePacket(ctx, packet, path, now, toName, subject, areaTag, reader);
  if (!packet.Close()) {
    // Removed again: never published, so the exit code does not announce it to the mailer.
    ctx.log.LogMessage(0, "fail(create) %s", path.c_str());
    return -1;
  }
  StagedWritten(ctx, packet, path, true);
  return 0;
}

}  // namespace tolm
