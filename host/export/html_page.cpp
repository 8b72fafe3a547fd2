// The html export: one page that holds every frame as a data: URI and plays them with
// their delays (timed against the clock, so that they do not drift), with pause and step
// buttons, keys (space, arrows) and a frame table whose rows jump to a frame. It needs
// nothing but itself: no server, no other file. Texts from the plug-in (its name, image
// keys) are escaped, and the page's own policy allows inline images, style and script
// only.

#include <string>
#include <string_view>

#include "host/export/composer.h"
#include "host/export/encoders.h"
#include "host/export/png_writer.h"

namespace quillora::host {

namespace {

// Packs three bytes into 24 bits and emits them as four 6-bit letters. A short last group is
// filled with zero bits and marked with '=': the single byte 0x4D gives indices 19 and 16, so
// "TQ==". Empty input gives empty text.
std::string Base64(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16 |
                                (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                (left > 2 ? bytes[i + 2] : 0);
    text += kAlphabet[group >> 18 & 63];
    text += kAlphabet[group >> 12 & 63];
    text += left > 1 ? kAlphabet[group >> 6 & 63] : '=';
    text += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return text;
}

// Covers both quote characters as well, so the result fits in element text and in quoted
// attributes. Working byte by byte leaves UTF-8 intact, because the bytes of its longer sequences
// never equal an ASCII character. Apply it once only, or the ampersands it adds are escaped again.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// All frames lie on top of each other in the stage's top left corner, and the hidden attribute
// decides which one shows. The chequered background appears through transparent pixels. In this
// literal and the next, a closing parenthesis directly followed by a double quote would end the
// raw string.
constexpr std::string_view kStyle = R"(<style>
body { margin: 0; font: 14px/1.4 sans-serif; color: #222; background: #fff; }
#stage { position: relative; overflow: hidden;
  background: repeating-conic-gradient(#ccc 0 25%, #fff 0 50%) 0 0 / 16px 16px; }
#stage img { position: absolute; left: 0; top: 0; }
#stage img[hidden] { display: none; }
main { padding: 8px 12px; }
h1 { font-size: 18px; margin: 4px 0; }
#controls { margin: 8px 0; }
button { font: inherit; min-width: 3em; }
table { border-collapse: collapse; margin-top: 8px; }
th, td { border: 1px solid #bbb; padding: 2px 8px; text-align: right; }
tbody tr { cursor: pointer; }
tr.current { background: #fe8; }
</style>
)";

constexpr std::string_view kScript = R"(<script>
"use strict";
const frames = Array.from(document.querySelectorAll("#stage img"));
const rows = Array.from(document.querySelectorAll("#frames tbody tr"));
const loops = Number(document.body.dataset.loops);
const toggle = document.getElementById("toggle");
const status = document.getElementById("status");
let current = 0, passes = 0, playing = true, timer = 0, dueAt = 0;

function delayOf(i) { return Number(frames[i].dataset.delay); }
function show(i) {
  frames[current].hidden = true;
  rows[current].classList.remove("current");
  current = i;
  frames[current].hidden = false;
  rows[current].classList.add("current");
  status.textContent = "frame " + (current + 1) + " of " + frames.length + " \u00b7 " +
      delayOf(current) + " ms" + (playing ? "" : " \u00b7 paused");
}
function schedule() {
  clearTimeout(timer);
  if (!playing) return;
  dueAt += delayOf(current);
  timer = setTimeout(advance, Math.max(0, dueAt - performance.now()));
}
function advance() {
  if (current + 1 < frames.length) {
    show(current + 1);
  } else if (loops !== 0 && ++passes >= loops) {
    setPlaying(false);
    return;
  } else {
    show(0);
  }
  schedule();
}
function setPlaying(on) {
  playing = on;
  toggle.textContent = on ? "Pause" : "Play";
  if (on) { passes = 0; dueAt = performance.now(); schedule(); } else { clearTimeout(timer); }
  show(current);
}
function step(by) {
  setPlaying(false);
  show((current + by + frames.length) % frames.length);
}
toggle.addEventListener("click", () => setPlaying(!playing));
document.getElementById("prev").addEventListener("click", () => step(-1));
document.getElementById("next").addEventListener("click", () => step(1));
rows.forEach((row, i) => row.addEventListener("click", () => { setPlaying(false); show(i); }));
document.addEventListener("keydown", (event) => {
  if (event.key === " ") { setPlaying(!playing); event.preventDefault(); }
  else if (event.key === "ArrowLeft") step(-1);
  else if (event.key === "ArrowRight") step(1);
});
dueAt = performance.now();
show(0);
schedule();
</script>
)";

}  // namespace

// Builds the page as one string, with images and table rows made in the same pass so that their
// order matches. The script shows frame 0 as soon as it runs, so the animation must have a frame;
// ExportAnimation refuses an empty one.
std::vector<std::uint8_t> EncodeHtml(const Animation& animation, std::uint32_t loops,
                                     const FrameProgress& progress) {
  const std::string width = std::to_string(animation.canvasWidth);
  const std::string height = std::to_string(animation.canvasHeight);
  std::string page;
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  // Everything is denied first, then what the page uses is allowed. Without the two
  // 'unsafe-inline' entries the browser would drop the style and script blocks, and a new kind of
  // resource needs its own entry here.
  page +=
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "img-src data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n";
  page += "<title>" + Escaped(animation.name) + "</title>\n";
  page += kStyle;
  // The script reads this as a number and stops after that many passes; its test for 0 comes
  // first, so 0 never stops.
  page += "</head>\n<body data-loops=\"" + std::to_string(loops) + "\">\n";
  page += "<div id=\"stage\" style=\"width: " + width + "px; height: " + height + "px\">\n";
  // Rows are collected apart because the table follows the stage, which is still open while the
  // images are added.
  std::string table;
  std::int64_t startMs = 0;
  for (std::size_t i = 0; i < animation.frames.size(); ++i) {
    const ComposedFrame frame = ComposeFrame(animation, i);
    // Declared outside the branch because png may point into it until the Base64 text is made.
    std::vector<std::uint8_t> encoded;
    std::span<const std::uint8_t> png = frame.storedPng;
    if (png.empty()) {
      encoded = EncodePng(animation.canvasWidth, animation.canvasHeight, frame.rgba);
      png = encoded;
    }
    const std::string uri = "data:image/png;base64," + Base64(png);
    // Only the first image starts visible, matching the script's initial current = 0.
    page += "<img src=\"" + uri + "\" width=\"" + width + "\" height=\"" + height +
            "\" alt=\"frame " + std::to_string(frame.number) + "\" data-delay=\"" +
            std::to_string(frame.delayMs) + "\"" + (i == 0 ? "" : " hidden") + ">\n";
    const AnimationFrame& stored = animation.frames[i];
    table += "<tr><td>" + std::to_string(stored.number) + "</td><td>" + Escaped(stored.image) +
             "</td><td>" + std::to_string(stored.x) + "</td><td>" + std::to_string(stored.y) +
             "</td><td>" + std::to_string(stored.delayMs) + "</td><td>" + std::to_string(startMs) +
             "</td></tr>\n";
    // Added after the row is built, so delays of 100 and 50 ms start at 0 and 100; the final sum
    // is the length of a pass.
    startMs += stored.delayMs;
    if (progress) progress(i + 1, animation.frames.size());
  }
  page += "</div>\n<main>\n<h1>" + Escaped(animation.name) + "</h1>\n";
  page += "<p>version " + Escaped(animation.version) + " \u00b7 " +
          std::to_string(animation.frames.size()) +
          (animation.frames.size() == 1 ? " frame" : " frames") + " \u00b7 " + width + " \u00d7 " +
          height + " \u00b7 " + std::to_string(startMs) + " ms a pass \u00b7 " +
          (loops == 0   ? std::string("loops forever")
           : loops == 1 ? std::string("plays once")
                        : "plays " + std::to_string(loops) + " times") +
          "</p>\n";
  page +=
      "<div id=\"controls\"><button id=\"prev\" title=\"previous frame (left arrow)\">"
      "\u25c0</button> <button id=\"toggle\" title=\"pause or play (space)\">Pause</button> "
      "<button id=\"next\" title=\"next frame (right arrow)\">\u25b6</button> "
      "<span id=\"status\"></span></div>\n";
  page +=
      "<table id=\"frames\">\n<thead><tr><th>Frame</th><th>Image</th><th>X</th><th>Y</th>"
      "<th>Delay (ms)</th><th>Starts at (ms)</th></tr></thead>\n<tbody>\n" +
      table + "</tbody>\n</table>\n</main>\n";
  // Placed after all the elements, because the script looks them up at once as it runs.
  page += kScript;
  page += "</body>\n</html>\n";
  return {page.begin(), page.end()};
}

}  // namespace quillora::host
