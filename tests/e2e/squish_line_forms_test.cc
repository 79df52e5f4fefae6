// Every form of an EchoArea line seen on hubs, read, changed (one LINK, one UNLINK) and saved,
// with and without SortSquish: afterwards the tosser must export each area to exactly its old
// links plus the new one minus the removed one, and keep the words it reads as options or
// passes over. The links the tosser exports come from a model of its reading, as observed:
// options begin with '-' or '/' ('#' is one), a -p<address> completes the links behind it
// (and on a tag's first line those of its later lines), an address word is completed from
// the link before it, and any other word is passed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/test_util.h"

namespace tolm::test {
namespace {

// The defaulted comparison goes zone, net, node, point, so a std::set of Addr runs in numeric
// order: 2:300/200 comes before 2:5020/1, and a node before its own points. The expected lists in
// Forms() rely on that order.
struct Addr {
  int zone = 0, net = 0, node = 0, point = 0;
  auto operator<=>(const Addr&) const = default;
};

// A point of 0 is left out, so 2:5020/1.0 gives "2:5020/1". The test compares these texts with the
// spellings in Forms(), which must therefore be full addresses without ".0".
std::string Text(const Addr& a) {
  std::string text =
      std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  return a.point != 0 ? text + "." + std::to_string(a.point) : text;
}

// Must stay equal to the first Address line that Main() writes: the model completes short links
// from it wherever no -p applies.
const Addr kMain{2, 5020, 100, 0};

// Reads digits from at up to the first other character, and gives 0 when there are none or at is
// the end of the text.
int Number(const std::string& text, size_t at) {
  int value = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) {
    value = value * 10 + (text[at++] - '0');
  }
  return value;
}

// The tosser's completion of an address word from the address before it.
Addr Complete(std::string word, Addr a) {
  // Without an '@' find gives npos and the whole word stays; "2:5020/1@fidonet" becomes
  // "2:5020/1".
  word = word.substr(0, word.find('@'));
  // Zone, net and node carry over from the address before, a point never does: behind 2:5020/1.7
  // the word 200 is 2:5020/200.
  a.point = 0;
  size_t at = 0;
  if (size_t colon = word.find(':'); colon != std::string::npos) {
    a.zone = Number(word, 0);
    at = colon + 1;
  }
  if (size_t slash = word.find('/', at); slash != std::string::npos && at < word.size()) {
    a.net = Number(word, at);
    at = slash + 1;
  }
  // Neither branch need apply: "300/" has nothing behind its slash, so behind 2:5020/1 it becomes
  // 2:300/1 with the old node. "2:5020" has no slash, so its 5020 is read as a node: behind
  // 2:5020/5 it becomes 2:5020/5020.
  if (at < word.size() && std::isdigit(static_cast<unsigned char>(word[at])) != 0) {
    a.node = Number(word, at);
    if (size_t dot = word.find('.', at); dot != std::string::npos) a.point = Number(word, dot + 1);
  } else if (at < word.size() && word[at] == '.') {
    // A word such as ".7" keeps the node before it: behind 2:5020/1 it is 2:5020/1.7.
    a.point = Number(word, at + 1);
  }
  return a;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string::npos) break;
    size_t end = line.find_first_of(" \t", at);
    words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    // Behind the last word end is npos; the search at the top of the loop then finds nothing and
    // the loop ends.
    at = end;
  }
  return words;
}

// Takes copies, since it changes both to upper case. The casts keep bytes from 128 up from
// reaching toupper as negative values, which is undefined.
bool SameName(std::string a, std::string b) {
  for (char& c : a) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : b) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return a == b;
}

// What the tosser makes of one area: its links (each once), how often a link stood twice, the
// words it passed over or read as options, and the longest line.
struct Reading {
  std::set<Addr> links;
  int twice = 0;
  std::vector<std::string> kept;
  size_t longest = 0;
};

// Declared ahead because the two readers call each other: a file is read line by line, and an
// Include line reads a file.
void ReadFileInto(const std::string& dir, const std::string& name, const std::string& tag,
                  Reading& out, std::optional<Addr>& primary);

// Adds one line to out if it belongs to tag. primary is shared by reference across the lines and
// included files of one reading, so a -p address found on one line still holds on the tag's later
// lines.
void ReadLineInto(const std::string& dir, std::string line, const std::string& tag, Reading& out,
                  std::optional<Addr>& primary) {
  // Measured before the comment is cut off, because the limit on a line's length counts the
  // comment too.
  const size_t bytes = line.size();
  line = line.substr(0, line.find(';'));
  std::vector<std::string> words = Words(line);
  if (words.size() >= 2 && SameName(words[0], "Include")) {
    ReadFileInto(dir, words[1], tag, out, primary);
    return;
  }
  // Word 2 is the path, so links and options start at word 3; a line without a path is no area
  // line here.
  if (words.size() < 3 || !SameName(words[0], "EchoArea") || !SameName(words[1], tag)) return;
  out.longest = std::max(out.longest, bytes);
  // Each line starts afresh from the -p address or the main one, not from the last link of the
  // line before. In "-p on the first of two lines" the 200 of the second line thus becomes
  // 2:5021/200.
  Addr previous = primary.value_or(kMain);
  for (size_t i = 3; i < words.size(); ++i) {
    const std::string& w = words[i];
    // Tested before the address branch, so "/5" and "/0" count as options and not as nodes.
    // Words() gives no empty word, so w[0] exists.
    if (w[0] == '-' || w[0] == '/' || w[0] == '#') {
      if (w.size() > 1 && (w[1] == 'p' || w[1] == 'P')) {
        // Completed from the main address, not from the link before it. With "-p2:5021/50 1
        // -p3:30/1 7" the links are 2:5021/1 and 3:30/7.
        primary = Complete(w.substr(2), kMain);
        previous = *primary;
      }
      out.kept.push_back(w);
    } else if (std::isdigit(static_cast<unsigned char>(w[0])) != 0 ||
               (w[0] == '.' && w.size() > 1 && std::isdigit(static_cast<unsigned char>(w[1])))) {
      previous = Complete(w, previous);
      // The set refuses a link it already holds: "1 1 200" gives two links and a twice of 1.
      if (!out.links.insert(previous).second) ++out.twice;
    } else {
      // previous stays as it was, so in "1 x 200" the 200 is still completed from 2:5020/1. A lone
      // "." and ":5" end up here as well.
      out.kept.push_back(w);
    }
  }
}

// Included names are taken relative to dir, the directory of Squish.cfg. A last line without a
// line end is read too.
void ReadFileInto(const std::string& dir, const std::string& name, const std::string& tag,
                  Reading& out, std::optional<Addr>& primary) {
  const std::string text = ReadFile(dir + "/" + name);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    ReadLineInto(dir, text.substr(at, end - at), tag, out, primary);
    at = end + 1;
  }
}

// Starts with no -p address, so what one tag's lines set never reaches the reading of another tag.
Reading TosserReading(const std::string& dir, const std::string& tag) {
  Reading out;
  std::optional<Addr> primary;
  ReadFileInto(dir, "Squish.cfg", tag, out, primary);
  return out;
}

std::vector<std::string> Texts(const std::set<Addr>& links) {
  std::vector<std::string> texts;
  for (const Addr& a : links) texts.push_back(Text(a));
  return texts;
}

// exported must stand in the order of Addr, not of the line, because it is compared element by
// element with Texts(). For "1 300/ 200" the line gives 2:5020/1 first, yet 2:300/1 and 2:300/200
// are listed before it.
struct Form {
  const char* name;
  // The area's lines, with "TAG" for its tag; an "Include" names areas.inc, which holds inc.
  std::string lines;
  std::vector<std::string> exported;  // before the change, as the tosser reads the lines
  // Must be spelled exactly as in exported: the test erases what std::find returns, and erasing
  // end() is undefined.
  std::string unlink;                 // one of them
  // Empty for forms without an Include; a text here makes the test write areas.inc.
  std::string inc = std::string();
};

// No form exports this address, so the LINK always adds a link. It is written in full, as it must
// hold whatever -p a form has.
const std::string kLinked = "2:5020/500";

const std::vector<Form>& Forms() {
  static const std::vector<Form> forms = {
      {"plain links", "EchoArea TAG m/TAG -$ 1 200\n", {"2:5020/1", "2:5020/200"}, "2:5020/1"},
      {"-p behind the links",
       "EchoArea TAG m/TAG -$ 1 200 -p2:5021/50\n",
       {"2:5020/1", "2:5020/200"},
       "2:5020/1"},
      {"-p in front of the links",
       "EchoArea TAG m/TAG -$ -p2:5021/50 1 200\n",
       {"2:5021/1", "2:5021/200"},
       "2:5021/1"},
      {"-P among the links",
       "EchoArea TAG m/TAG 1 -P2:5021/50 200\n",
       {"2:5020/1", "2:5021/200"},
       "2:5021/200"},
      {"two -p options",
       "EchoArea TAG m/TAG -p2:5021/50 1 -p3:30/1 7\n",
       {"2:5021/1", "3:30/7"},
       "2:5021/1"},
      {"-p behind links in another zone",
       "EchoArea TAG m/TAG 7 8 -p3:30/1\n",
       {"2:5020/7", "2:5020/8"},
       "2:5020/8"},
      {"-p on the first of two lines",
       "EchoArea TAG m/TAG -$ -p2:5021/50 1\nEchoArea TAG m/TAG -$ 200\n",
       {"2:5021/1", "2:5021/200"},
       "2:5021/1"},
      {"/p option",
       "EchoArea TAG m/TAG /p2:5021/50 1 200\n",
       {"2:5021/1", "2:5021/200"},
       "2:5021/200"},
      {"full links behind -p",
       "EchoArea TAG m/TAG -p3:30/1 2:5020/1 200\n",
       {"2:5020/1", "2:5020/200"},
       "2:5020/200"},
      {"/0", "EchoArea TAG m/TAG /0 1 200\n", {"2:5020/1", "2:5020/200"}, "2:5020/1"},
      {"/$", "EchoArea TAG m/TAG /$ 1 200\n", {"2:5020/1", "2:5020/200"}, "2:5020/1"},
      {"/$m500 among the links",
       "EchoArea TAG m/TAG 1 /$m500 200\n",
       {"2:5020/1", "2:5020/200"},
       "2:5020/1"},
      {"#", "EchoArea TAG m/TAG # 1 200\n", {"2:5020/1", "2:5020/200"}, "2:5020/1"},
      {"base options with arguments",
       "EchoArea TAG m/TAG -$m500 1 -$d30 200 -x300 -$s\n",
       {"2:5020/1", "2:5020/200"},
       "2:5020/200"},
      {"x", "EchoArea TAG m/TAG 1 x 200\n", {"2:5020/1", "2:5020/200"}, "2:5020/1"},
      {"abc in front", "EchoArea TAG m/TAG abc 1 200\n", {"2:5020/1", "2:5020/200"}, "2:5020/1"},
      {"\"x at the end", "EchoArea TAG m/TAG 1 200 \"x\n", {"2:5020/1", "2:5020/200"}, "2:5020/1"},
      {"=300", "EchoArea TAG m/TAG 1 =300 200\n", {"2:5020/1", "2:5020/200"}, "2:5020/1"},
      {"zz300", "EchoArea TAG m/TAG 1 zz300 200\n", {"2:5020/1", "2:5020/200"}, "2:5020/1"},
      {"\\300", "EchoArea TAG m/TAG 1 \\300 200\n", {"2:5020/1", "2:5020/200"}, "2:5020/1"},
      {"/5", "EchoArea TAG m/TAG 1 /5 200\n", {"2:5020/1", "2:5020/200"}, "2:5020/1"},
      {":5", "EchoArea TAG m/TAG 1 :5 200\n", {"2:5020/1", "2:5020/200"}, "2:5020/200"},
      {"300/", "EchoArea TAG m/TAG 1 300/ 200\n", {"2:300/1", "2:300/200", "2:5020/1"}, "2:5020/1"},
      {"zone:net without node",
       "EchoArea TAG m/TAG 5 2:5020\n",
       {"2:5020/5", "2:5020/5020"},
       "2:5020/5"},
      {"address@domain",
       "EchoArea TAG m/TAG 2:5020/1@fidonet 200\n",
       {"2:5020/1", "2:5020/200"},
       "2:5020/1"},
      {"@domain as a word",
       "EchoArea TAG m/TAG 2:5020/1 @fidonet 200\n",
       {"2:5020/1", "2:5020/200"},
       "2:5020/200"},
      {"a link twice", "EchoArea TAG m/TAG 1 1 200\n", {"2:5020/1", "2:5020/200"}, "2:5020/200"},
      {"points",
       "EchoArea TAG m/TAG 1 .7 200\n",
       {"2:5020/1", "2:5020/1.7", "2:5020/200"},
       "2:5020/1"},
      {"a lone . behind the first link", "EchoArea TAG m/TAG 1 200 .\n",
       {"2:5020/1", "2:5020/200"}, "2:5020/1"},
      {"indented by blanks",
       "   EchoArea TAG m/TAG -$ 1 200\n",
       {"2:5020/1", "2:5020/200"},
       "2:5020/1"},
      {"indented by a tab",
       "\tEchoArea TAG m/TAG 1 200 ; a comment\n",
       {"2:5020/1", "2:5020/200"},
       "2:5020/200"},
      {"indented Include",
       "  Include areas.inc\n",
       {"2:5020/1", "2:5020/200"},
       "2:5020/1",
       "EchoArea TAG m/TAG -p2:5021/50 2:5020/1 200\n"},
      {"comment and -p",
       "EchoArea TAG m/TAG -p2:5021/50 1 200 ; from the east\n",
       {"2:5021/1", "2:5021/200"},
       "2:5021/200"},
      // 4,090 bytes with the comment: one more link must not take it past the tosser's limit.
      {"long comment",
       "EchoArea TAG m/TAG -$ 1 200 ; " + std::string(4050, 'c') + "\n",
       {"2:5020/1", "2:5020/200"},
       "2:5020/1"},
  };
  return forms;
}

// The search goes on from the start of the inserted tag, so a tag that itself contains "TAG" would
// never end the loop. The path changes along with the tag: "TAG m/TAG" becomes "CHANGED
// m/CHANGED".
std::string ForTag(std::string text, const std::string& tag) {
  for (size_t at = text.find("TAG"); at != std::string::npos; at = text.find("TAG", at)) {
    text.replace(at, 3, tag);
  }
  return text;
}

// The parameter says whether the configuration has SortSquish.
class SquishLineFormsTest : public testing::TestWithParam<bool> {
 protected:
  // nodes is a set, so an address gets one Node line even if it is named twice.
  std::string Main(const std::set<std::string>& nodes) {
    std::string main =
        "Address 2:5020/100\nAddress 3:30/1\nSquishCfg Squish.cfg\nNetMail netmail\n";
    if (GetParam()) main += "SortSquish\n";
    for (const std::string& node : nodes) main += "Node " + node + " pw A\n";
    return main + "EchoArea CHANGED A\nEchoArea UNTOUCHED A\n";
  }
};

TEST_P(SquishLineFormsTest, TheTosserExportsTheOldLinksPlusTheNewOneMinusTheRemovedOne) {
  for (const Form& form : Forms()) {
    SCOPED_TRACE(form.name);
    // A new directory for each form, so no file saved for one form is read for the next.
    TempDir dir;
    std::filesystem::create_directory(dir.File("netmail"));
    std::set<std::string> nodes(form.exported.begin(), form.exported.end());
    nodes.insert(kLinked);
    WriteFile(dir.File("tolm.cfg"), Main(nodes));
    // The area that changes, then one nobody touches with the same form.
    const bool included = !form.inc.empty();
    // An including form has only its Include line here, written once; a second copy would read
    // areas.inc twice and count every link as doubled.
    WriteFile(dir.File("Squish.cfg"),
              ForTag(form.lines, "CHANGED") + (included ? "" : ForTag(form.lines, "UNTOUCHED")));
    if (included) {
      WriteFile(dir.File("areas.inc"), ForTag(form.inc, "CHANGED") + ForTag(form.inc, "UNTOUCHED"));
    }
    const Reading before = TosserReading(dir.path(), "CHANGED");
    // Checked before the program runs, so a mistake in the model or in a form's list shows up as
    // such. Being an ASSERT, it also ends the test for the forms that follow.
    ASSERT_EQ(Texts(before.links), form.exported) << "the model of the tosser disagrees";

    ASSERT_EQ(RunTolm(dir.path(), {"LINK", kLinked, "-aCHANGED"}).exitCode, 0);
    // A second run, so it works on the lines the LINK has just saved and also shows that they can
    // be read back.
    ASSERT_EQ(RunTolm(dir.path(), {"UNLINK", form.unlink, "-aCHANGED"}).exitCode, 0);
    const std::string squish =
        ReadFile(dir.File("Squish.cfg")) + (included ? ReadFile(dir.File("areas.inc")) : "");

    const Reading after = TosserReading(dir.path(), "CHANGED");
    std::vector<std::string> expected = form.exported;
    expected.push_back(kLinked);
    expected.erase(std::find(expected.begin(), expected.end(), form.unlink));
    std::set<Addr> expectedSet;
    // Goes through Addr to get numeric order again: 2:5020/500 was appended behind 3:30/7 but
    // sorts in front of it.
    for (const std::string& a : expected) expectedSet.insert(Complete(a, kMain));
    EXPECT_EQ(Texts(after.links), Texts(expectedSet)) << squish;
    EXPECT_EQ(after.twice, 0) << squish;
    // Only lines of the area itself are measured. In "long comment" the comment alone has over
    // 4050 bytes, so no saved EchoArea line of this area can still carry it.
    EXPECT_LE(after.longest, 4000u) << squish;
    const size_t comment = form.lines.find(';');
    if (comment != std::string::npos) {
      // The length leaves out the line end that closes lines, so the comment may be followed by
      // anything.
      EXPECT_NE(squish.find(form.lines.substr(comment, form.lines.size() - comment - 1)),
                std::string::npos)
          << squish;
    }
    // Options and the words the tosser passes over stay.
    std::set<std::string> keptBefore(before.kept.begin(), before.kept.end());
    // Compared as sets, because a rebuilt line may move an option, such as a -p from behind the
    // links to the front, or repeat it on a further line.
    std::set<std::string> keptAfter(after.kept.begin(), after.kept.end());
    EXPECT_EQ(keptAfter, keptBefore) << squish;
    // The other area must read the same even where saving wrote its line anew or moved it.
    EXPECT_EQ(Texts(TosserReading(dir.path(), "UNTOUCHED").links), form.exported) << squish;
  }
}

INSTANTIATE_TEST_SUITE_P(SortSquish, SquishLineFormsTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           // The name becomes part of the test's name, where only letters, digits
                           // and underscores are allowed.
                           return info.param ? std::string("Sorted") : std::string("InPlace");
                         });

}  // namespace
}  // namespace tolm::test
