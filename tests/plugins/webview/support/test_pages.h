#pragma once
// Pages that the web-view tests serve to see what a page's failure does: one that grows without
// end (four 16 MiB arrays every 50 ms, kept; a red page) and a plain one (rgb(12, 34, 56),
// logging "loaded again") for the reload that follows.

namespace Mirn::TestUtil {

inline constexpr const char* kGrowingPage = R"HTML(<html><body style="margin: 0; background: rgb(200, 0, 0)"><script>
const kept = [];
setInterval(() => { for (let i = 0; i < 4; ++i) { const a = new Uint8Array(16 << 20); a.fill(1); kept.push(a); } }, 50);
console.log('growing');
</script></body></html>)HTML";
inline constexpr const char* kPlainPage = R"HTML(<html><body style="margin: 0; background: rgb(12, 34, 56)">
<script>console.log('loaded again')</script></body></html>)HTML";

}  // namespace Mirn::TestUtil
