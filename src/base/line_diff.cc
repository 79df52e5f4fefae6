// Myers' shortest edit script over lines, after trimming the common head and tail, printed as
// unified diff hunks.
#include "base/line_diff.h"

#include <algorithm>
#include <cstdint>

#include "base/format.h"

namespace tolm {
namespace {

constexpr int kContext = 3;
// Beyond this many differences the middle is shown as removed and added whole: still a correct
// diff, and the search's memory stays bounded.
constexpr int kMaxEdits = 2000;

enum class Op { Keep, Remove, Add };

// The edit script between a[lo..) and b[lo..) of the given lengths, appended to ops.
void MiddleScript(const std::vector<std::string>& a, const std::vector<std::string>& b,
                  size_t aLo, size_t n, size_t bLo, size_t m, std::vector<Op>& ops) {
  const int N = static_cast<int>(n);
  const int M = static_cast<int>(m);
  const int maxD = std::min(N + M, kMaxEdits);
  const int offset = maxD + 1;
  std::vector<int> v(static_cast<size_t>(2 * offset + 1), 0);
  std::vector<std::vector<int>> trace;
  int found = -1;
  for (int d = 0; d <= maxD && found < 0; ++d) {
    trace.push_back(v);
    for (int k = -d; k <= d; k += 2) {
      int x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1]))
                  ? v[offset + k + 1]
                  : v[offset + k - 1] + 1;
      int y = x - k;
      while (x < N && y < M && a[aLo + x] == b[bLo + y]) ++x, ++y;
      v[offset + k] = x;
      if (x >= N && y >= M) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) {
    ops.insert(ops.end(), n, Op::Remove);
    ops.insert(ops.end(), m, Op::Add);
    return;
  }
  std::vector<Op> reversed;
  int x = N;
  int y = M;
  for (int d = found; d > 0; --d) {
    const std::vector<int>& pv = trace[static_cast<size_t>(d)];
    int k = x - y;
    int prevK = (k == -d || (k != d && pv[offset + k - 1] < pv[offset + k + 1])) ? k + 1 : k - 1;
    int prevX = pv[offset + prevK];
    int prevY = prevX - prevK;
    while (x > prevX && y > prevY) {
      reversed.push_back(Op::Keep);
      --x, --y;
    }
    reversed.push_back(x == prevX ? Op::Add : Op::Remove);
    x = prevX;
    y = prevY;
  }
  while (x > 0 && y > 0) {
    reversed.push_back(Op::Keep);
    --x, --y;
  }
  ops.insert(ops.end(), reversed.rbegin(), reversed.rend());
}

std::vector<Op> EditScript(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
    ++tail;
  }
  std::vector<Op> ops(head, Op::Keep);
  MiddleScript(a, b, head, a.size() - head - tail, head, b.size() - head - tail, ops);
  ops.insert(ops.end(), tail, Op::Keep);
  return ops;
}

// diff(1)'s range: "start,count", with start one before the hunk when count is 0.
std::string Range(size_t start, size_t count) {
  if (count == 1) return Format("%zu", start + 1);
  return Format("%zu,%zu", count == 0 ? start : start + 1, count);
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string UnifiedDiff(std::string_view before, std::string_view after,
                        std::string_view oldLabel, std::string_view newLabel) {
  if (before == after) return std::string();
  std::vector<std::string> a = SplitLines(before);
  std::vector<std::string> b = SplitLines(after);
  const bool aOpen = !before.empty() && before.back() != '\n';
  const bool bOpen = !after.empty() && after.back() != '\n';
  // A last line that lacks its LF differs from the same line with one.
  if (aOpen) a.back() += '\n';
  if (bOpen) b.back() += '\n';
  std::vector<Op> ops = EditScript(a, b);

  std::string out = Format("--- %s\n+++ %s\n", std::string(oldLabel).c_str(),
                           std::string(newLabel).c_str());
  auto line = [&](char sign, const std::string& text) {
    out += sign;
    if (!text.empty() && text.back() == '\n') {
      out.append(text, 0, text.size() - 1);
      out += "\n\\ No newline at end of file\n";
    } else {
      out += text;
      out += '\n';
    }
  };
  size_t i = 0;
  while (i < ops.size()) {
    if (ops[i] == Op::Keep) {
      ++i;
      continue;
    }
    // A hunk: from kContext before this change to kContext after the last change that lies
    // within 2 * kContext of the one before.
    size_t start = i >= kContext ? i - kContext : 0;
    size_t end = i;
    for (size_t j = i; j < ops.size(); ++j) {
      if (ops[j] != Op::Keep) {
        end = j + 1;
      } else if (j - end >= 2 * kContext) {
        break;
      }
    }
    end = std::min(ops.size(), end + kContext);
    size_t ai = 0, bi = 0;
    for (size_t j = 0; j < start; ++j) {
      if (ops[j] != Op::Add) ++ai;
      if (ops[j] != Op::Remove) ++bi;
    }
    size_t aCount = 0, bCount = 0;
    for (size_t j = start; j < end; ++j) {
      if (ops[j] != Op::Add) ++aCount;
      if (ops[j] != Op::Remove) ++bCount;
    }
    out += Format("@@ -%s +%s @@\n", Range(ai, aCount).c_str(), Range(bi, bCount).c_str());
    for (size_t j = start; j < end; ++j) {
      if (ops[j] == Op::Keep) {
        line(' ', a[ai++]);
        ++bi;
      } else if (ops[j] == Op::Remove) {
        line('-', a[ai++]);
      } else {
        line('+', b[bi++]);
      }
    }
    i = end;
  }
  return out;
}

}  // namespace tolm
