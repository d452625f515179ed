#pragma once
// Pages that the web-view tests serve to see what a page's failure does: one that grows without
// end (four 16 MiB arrays every 50 ms, kept; a red page) and a plain one (rgb(12, 34, 56),
// logging "loaded again") for the reload that follows; and one that asks every 50 ms, from a
// timer, for a print dialog, an alert, a confirmation and a prompt, logging what its script got
// back at the first tick ("answers false null" when Cancel came back) and every tenth tick.

namespace Mirn::TestUtil {

inline constexpr const char* kGrowingPage = R"HTML(<html><body style="margin: 0; background: rgb(200, 0, 0)"><script>
const kept = [];
setInterval(() => { for (let i = 0; i < 4; ++i) { const a = new Uint8Array(16 << 20); a.fill(1); kept.push(a); } }, 50);
console.log('growing');
</script></body></html>)HTML";
inline constexpr const char* kPlainPage = R"HTML(<html><body style="margin: 0; background: rgb(12, 34, 56)">
<script>console.log('loaded again')</script></body></html>)HTML";
inline constexpr const char* kDialogsPage = R"HTML(<html><body style="margin: 0; background: rgb(12, 34, 56)"><script>
let ticks = 0;
setInterval(() => {
  ++ticks;
  window.print();
  alert('alert ' + ticks);
  const confirmed = confirm('confirm ' + ticks);
  const typed = prompt('prompt ' + ticks, 'default');
  if (ticks === 1) console.log('answers ' + confirmed + ' ' + typed);
  if (ticks % 10 === 0) console.log('tick ' + ticks);
}, 50);
console.log('loaded');
</script></body></html>)HTML";

}  // namespace Mirn::TestUtil
