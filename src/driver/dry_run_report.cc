// The dry run's report, made from the overlay's record of changed files.
#include "driver/dry_run_report.h"

#include <string_view>

#include "base/format.h"
#include "base/line_diff.h"
#include "mail/coding.h"
#include "mail/mail_dump.h"
#include "mail/msg_header.h"

namespace tolm {
namespace {

bool IsMailFile(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return KindOfMailFile(name, std::string_view()).has_value();
}

std::string Dump(const std::string& path, const std::string& bytes) {
  MailDump dump = DumpMailFile(path, bytes);
  std::string text = dump.text;
  if (!dump.error.empty()) text += Format("(%s)\n", dump.error.c_str());
  return text;
}

// True when two stored messages differ in their attribute word alone.
bool OnlyAttributeDiffers(const platform::DryRunChange& change) {
  const std::string& a = change.before;
  const std::string& b = change.after;
  if (a.size() != b.size() || a.size() < kMsgHeaderSize) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i == kMsgAttributeOffset || i == kMsgAttributeOffset + 1) continue;
    if (a[i] != b[i]) return false;
  }
  return true;
}

std::uint16_t AttributeOf(const std::string& bytes) {
  return DecodeFixed16(reinterpret_cast<const unsigned char*>(bytes.data()) + kMsgAttributeOffset);
}

std::string MailChange(const platform::DryRunChange& change) {
  const char* path = change.path.c_str();
  if (!change.existed) return Format("==== would write %s\n", path) + Dump(change.path, change.after);
  if (OnlyAttributeDiffers(change)) {
    std::uint16_t before = AttributeOf(change.before);
    std::uint16_t after = AttributeOf(change.after);
    return Format("==== would mark %s: attribute 0x%4.4x %s -> 0x%4.4x %s\n", path, before,
                  AttributeNames(before).c_str(), after, AttributeNames(after).c_str());
  }
  return Format("==== would rewrite %s as\n", path) + Dump(change.path, change.after);
}

}  // namespace

std::string DryRunReport(const std::vector<platform::DryRunChange>& changes) {
  // Grouped for reading: the mail that would leave, the messages that would be marked or
  // deleted, then the text files; each group in the order the run touched its files.
  std::string mail, marks, texts;
  for (const platform::DryRunChange& change : changes) {
    const char* path = change.path.c_str();
    if (change.removed) {
      (IsMailFile(change.path) ? marks : texts) += Format("==== would delete %s\n", path);
      continue;
    }
    if (IsMailFile(change.path)) {
      (change.existed ? marks : mail) += MailChange(change);
      continue;
    }
    // A backup holds what another file held before: naming it says all, also where an older
    // backup is replaced (its diff would only repeat the other file's).
    const platform::DryRunChange* original = nullptr;
    for (const platform::DryRunChange& other : changes) {
      if (other.existed && &other != &change && other.before == change.after &&
          other.before != other.after) {
        original = &other;
        break;
      }
    }
    if (original != nullptr) {
      texts += Format("==== would keep the old %s as %s\n", original->path.c_str(), path);
      continue;
    }
    texts += Format("==== would %s %s\n", change.existed ? "change" : "create", path);
    texts += UnifiedDiff(change.before, change.after, change.existed ? change.path : "/dev/null",
                         change.path);
  }
  std::string out = "\n==== dry run: nothing was changed on disk; the run would have done this:\n";
  if (changes.empty()) out += "==== no file would change\n";
  return out + mail + marks + texts;
}

}  // namespace tolm
