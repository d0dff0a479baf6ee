// Relative paths worked out on the texts alone, the same way on every platform except for
// the separator, the drive or share prefix and the letter case of names.
#include <optional>
#include <string_view>
#include <utility>

#include "base/text.hpp"
#include "ocr/extract_csv.hpp"

namespace orvelo::ocr {

namespace {

// Works on the text alone. rel cleans both paths and then compares them name by name, so it relies
// on clean leaving single separators and ".." names only at the front.
struct Rules {
  PathStyle style;
  char sep() const { return style == PathStyle::windows ? '\\' : '/'; }
  bool isSep(char c) const { return c == '/' || (style == PathStyle::windows && c == '\\'); }
  bool same(std::string_view a, std::string_view b) const {
    return style == PathStyle::windows ? base::equalFold(a, b) : a == b;
  }

  // "C:" or "\\server\share" at the start of a Windows path; nothing elsewhere.
  size_t volumeLen(std::string_view p) const {
    if (style != PathStyle::windows) return 0;
    if (p.size() >= 2 && p[1] == ':') {
      char c = p[0];
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return 2;
    }
    if (p.size() >= 5 && isSep(p[0]) && isSep(p[1]) && !isSep(p[2]) && p[2] != '.') {
      // For \\srv\share\x this returns 11, the length of \\srv\share. A server with no share after
      // it counts as no volume.
      size_t n = 3;
      while (n < p.size() - 1 && !isSep(p[n])) ++n;  // the server
      if (n >= p.size() - 1 || !isSep(p[n])) return 0;
      ++n;
      if (isSep(p[n])) return 0;
      while (n < p.size() && !isSep(p[n])) ++n;  // the share
      return n;
    }
    return 0;
  }

  std::string fromSlash(std::string s) const {
    if (style == PathStyle::windows) {
      for (char& c : s) {
        if (c == '/') c = '\\';
      }
    }
    return s;
  }

  // The shortest lexically equal path: one separator between names, no "." names, ".."
  // taken back where a name precedes it.
  std::string clean(std::string_view original) const {
    size_t vol = volumeLen(original);
    std::string_view path = original.substr(vol);
    if (path.empty()) {
      // The path is only a volume or empty: a share stays as it is, "C:" becomes "C:." and an
      // empty path becomes ".".
      if (vol > 1 && isSep(original[0]) && isSep(original[1])) {
        return fromSlash(std::string(original));
      }
      return std::string(original) + ".";
    }
    bool rooted = isSep(path[0]);
    size_t n = path.size();
    std::string out;
    // dotdot is the length of out that a later ".." may not cut into: the root separator, or the
    // ".." names already kept. With "a/b/../c" out goes "a/b", "a", "a/c"; with "../../x" dotdot
    // rises to 2 and then 5, and both ".." stay.
    size_t r = 0, dotdot = 0;
    if (rooted) {
      out += sep();
      r = dotdot = 1;
    }
    while (r < n) {
      if (isSep(path[r])) {
        ++r;
      } else if (path[r] == '.' && (r + 1 == n || isSep(path[r + 1]))) {
        ++r;
      } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || isSep(path[r + 2]))) {
        r += 2;
        // Cuts the last name and the separator before it, but never the root. A rooted path with
        // nothing left to cut drops the "..", so "/../x" gives "/x".
        if (out.size() > dotdot) {
          size_t w = out.size() - 1;
          while (w > dotdot && !isSep(out[w])) --w;
          out.resize(w);
        } else if (!rooted) {
          if (!out.empty()) out += sep();
          out += "..";
          dotdot = out.size();
        }
      } else {
        if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += sep();
        for (; r < n && !isSep(path[r]); ++r) out += path[r];
      }
    }
    if (out.empty()) out.push_back('.');
    std::string whole(original.substr(0, vol));
    whole += out;
    return fromSlash(std::move(whole));
  }

  // Empty when there is no relative path from base to target.
  std::optional<std::string> rel(std::string_view basePath, std::string_view targPath) const {
    std::string baseVol(basePath.substr(0, volumeLen(basePath)));
    std::string targVol(targPath.substr(0, volumeLen(targPath)));
    std::string b = clean(basePath);
    std::string t = clean(targPath);
    if (same(t, b)) return ".";
    // clean keeps the volume's length, so the length measured on the original path also fits the
    // cleaned one.
    b = b.substr(baseVol.size());
    t = t.substr(targVol.size());
    if (b == ".") {
      b.clear();
    } else if (b.empty() && baseVol.size() > 2) {
      // A bare share counts as its root, since the rest of a target below it starts with a
      // separator.
      b = std::string(1, sep());
    }
    bool baseSlashed = !b.empty() && b[0] == sep();
    bool targSlashed = !t.empty() && t[0] == sep();
    if (baseSlashed != targSlashed || !same(baseVol, targVol)) return std::nullopt;
    size_t bl = b.size(), tl = t.size();
    // b0 and t0 mark the first names not yet matched. Base /a/b and target /a/c/d stop at 3 in
    // both, giving "../c/d"; target /a/b/x uses up the base, giving "x". Equal paths have returned
    // above, so a difference is always met.
    size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
    for (;;) {
      while (bi < bl && b[bi] != sep()) ++bi;
      while (ti < tl && t[ti] != sep()) ++ti;
      if (!same(std::string_view(t).substr(t0, ti - t0), std::string_view(b).substr(b0, bi - b0)))
        break;
      if (bi < bl) ++bi;
      if (ti < tl) ++ti;
      b0 = bi;
      t0 = ti;
    }
    // Coming back down from a ".." in the base would need a folder name that the text does not
    // give.
    if (std::string_view(b).substr(b0, bi - b0) == "..") return std::nullopt;
    if (b0 != bl) {
      std::string out = "..";
      for (size_t i = b0; i < bl; ++i) {
        if (b[i] == sep()) {
          out += sep();
          out += "..";
        }
      }
      if (t0 != tl) {
        out += sep();
        out += t.substr(t0);
      }
      return out;
    }
    return t.substr(t0);
  }
};

}  // namespace

// Gives "." for base itself and hands back target unchanged when it lies outside: from /data/a,
// /data/a/x.pdf becomes "x.pdf", but /data/b/x.pdf stays whole.
std::string relPathStyled(const std::string& base, const std::string& target, PathStyle style) {
  std::optional<std::string> rel = Rules{style}.rel(base, target);
  if (!rel || rel->starts_with("..")) return target;
  return *rel;
}

}  // namespace orvelo::ocr
