// The page: window.quillora for scripts, and the two panels over it. All work runs in
// one Web Worker (worker.js), one job at a time, each within a time limit: a job past it
// ends the worker (a new one starts for the next job), so that no file can hang the tab.
"use strict";
(() => {
  const kJobSeconds = { ready: 60, inspect: 60, verify: 60, animation: 120, exportAnimation: 300, importAnimation: 120, pack: 600, decodeTimes: 300 };

  // The page's parts, gzipped and as base64 (make_page.py), inflated by the browser.
  async function unpack(id) {
    const binary = atob(document.getElementById(id).textContent.trim());
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    const inflated = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("gzip"));
    return new Uint8Array(await new Response(inflated).arrayBuffer());
  }

  const parts = Promise.all([unpack("worker-source"), unpack("wasm"), unpack("template-so"), unpack("template-dll")]);
  let workerUrl = null;
  let wasm = null;
  const templates = {};

  // ---- the job queue ----------------------------------------------------------------
  let worker = null;
  let nextId = 1;
  const queue = [];
  let running = null;

  function startWorker() {
    worker = new Worker(workerUrl);
    worker.postMessage({ wasm });  // a copy: a worker started after a time limit needs it again
    worker.onmessage = (event) => {
      const message = event.data;
      if (!running || message.id !== running.id) return;
      if (message.progress) {
        if (running.onProgress) running.onProgress(message.progress);
        return;
      }
      const job = running;
      finish();
      if (message.ok) job.resolve(message.result);
      else job.reject(new Error(message.message));
    };
    worker.onerror = (event) => {
      event.preventDefault();
      const job = running;
      restart();
      if (job) job.reject(new Error(`the page's worker failed: ${event.message || "unknown error"}`));
    };
  }

  function finish() {
    clearTimeout(running.timer);
    running = null;
    setTimeout(pump, 0);
  }

  function restart() {
    if (running) clearTimeout(running.timer);
    running = null;
    worker.terminate();
    startWorker();
    setTimeout(pump, 0);
  }

  function pump() {
    if (!worker || running || queue.length === 0) return;
    running = queue.shift();
    const seconds = running.seconds;
    running.timer = setTimeout(() => {
      const job = running;
      restart();
      job.reject(new Error(`${job.job}: stopped after ${seconds} s, the time limit of one job (the file may be damaged or too large)`));
    }, seconds * 1000);
    worker.postMessage({ id: running.id, job: running.job, args: running.args });
  }

  // options: onProgress({stage, done, total}), timeLimit (seconds, in place of the job's own).
  function run(job, args, options = {}) {
    const seconds = options.timeLimit > 0 ? Number(options.timeLimit) : kJobSeconds[job];
    return new Promise((resolve, reject) => {
      queue.push({ id: nextId++, job, args, onProgress: options.onProgress, resolve, reject, seconds });
      pump();
    });
  }

  function checkBytes(bytes, what) {
    if (!(bytes instanceof Uint8Array)) throw new TypeError(`${what} must be a Uint8Array`);
    return bytes;
  }

  // ---- window.quillora --------------------------------------------------------------
  parts.then(([workerSource, wasmBytes, templateSo, templateDll]) => {
    workerUrl = URL.createObjectURL(new Blob([workerSource], { type: "text/javascript" }));
    wasm = wasmBytes;
    Object.assign(templates, { so: templateSo, dll: templateDll });
    startWorker();
    pump();
  }, (error) => {
    for (const job of queue.splice(0)) job.reject(new Error(`the page's parts cannot be unpacked: ${error.message}`));
  });
  const ready = run("ready", {}).then(() => undefined);

  const api = Object.freeze({
    ready,
    inspect: async (bytes, fileName = "plugin", options = {}) =>
      run("inspect", { name: String(fileName), bytes: checkBytes(bytes, "bytes") }, options),
    verify: async (bytes, fileName = "plugin", options = {}) =>
      run("verify", { name: String(fileName), bytes: checkBytes(bytes, "bytes") }, options),
    exportAnimation: async (bytes, format, options = {}) => {
      if (!["gif", "webp", "apng", "png"].includes(format)) {
        throw new TypeError(`format must be "gif", "webp", "apng" or "png", not "${format}"`);
      }
      return run("exportAnimation", { name: "plugin", bytes: checkBytes(bytes, "bytes"), format }, options);
    },
    pack: async ({ name, animationVersion = "1.0.0.0", kind = "dll", frames, onProgress, timeLimit } = {}) => {
      if (typeof name !== "string") throw new TypeError("name must be a string");
      if (kind !== "dll" && kind !== "so") throw new TypeError(`kind must be "dll" or "so", not "${kind}"`);
      await parts;
      if (!Array.isArray(frames) || frames.length === 0) throw new TypeError("frames must be a non-empty array of {bytes, delay}");
      const checked = frames.map((frame, index) => {
        if (!frame || !(frame.bytes instanceof Uint8Array)) throw new TypeError(`frames[${index}].bytes must be a Uint8Array`);
        if (!Number.isInteger(frame.delay) || frame.delay < 0 || frame.delay > 3600000) {
          throw new RangeError(`frames[${index}].delay must be a whole number of milliseconds, 0 to 3,600,000`);
        }
        return { bytes: frame.bytes, delay: frame.delay };
      });
      return run("pack", { name, animationVersion: String(animationVersion), kind, template: templates[kind], frames: checked },
        { onProgress, timeLimit });
    },
    importAnimation: async (bytes, options = {}) => run("importAnimation", { bytes: checkBytes(bytes, "bytes") }, options),
    animation: async (bytes, fileName = "plugin", options = {}) =>
      run("animation", { name: String(fileName), bytes: checkBytes(bytes, "bytes") }, options),
    decodeTimes: async (bytes, runs = 20) => run("decodeTimes", { bytes: checkBytes(bytes, "bytes"), runs }),
  });
  Object.defineProperty(window, "quillora", { value: api, enumerable: true });

  // ---- the page ---------------------------------------------------------------------
  const $ = (id) => document.getElementById(id);
  const status = $("status");
  function say(text, isError = false) {
    status.textContent = text;
    status.classList.toggle("error", isError);
  }
  ready.then(() => say("Ready. Nothing you open leaves this page."), (error) => say(error.message, true));

  function cell(row, text, className) {
    const td = row.insertCell();
    td.textContent = text;
    if (className) td.className = className;
    return td;
  }
  function fact(table, key, value) {
    const row = table.insertRow();
    const th = document.createElement("th");
    th.textContent = key;
    row.appendChild(th);
    cell(row, value);
  }

  function download(bytes, fileName, type = "application/octet-stream") {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const link = document.createElement("a");
    link.href = url;
    link.download = fileName;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function dropZone(zone, input, onFiles) {
    zone.addEventListener("dragover", (event) => { event.preventDefault(); zone.classList.add("over"); });
    zone.addEventListener("dragleave", () => zone.classList.remove("over"));
    zone.addEventListener("drop", (event) => {
      event.preventDefault();
      zone.classList.remove("over");
      onFiles([...event.dataTransfer.files]);
    });
    input.addEventListener("change", () => { onFiles([...input.files]); input.value = ""; });
  }
  const readFile = async (file) => new Uint8Array(await file.arrayBuffer());

  // ---- the player: composed frames over a checkerboard, at their delays ---------------
  const player = { frames: [], index: 0, paused: false, timer: 0, width: 0, height: 0, scale: 1 };
  const canvas = $("player-canvas");
  const context = canvas.getContext("2d");

  function drawCheckerboard() {
    const size = 8 * player.scale;
    for (let y = 0; y < canvas.height; y += size) {
      for (let x = 0; x < canvas.width; x += size) {
        context.fillStyle = ((x + y) / size) % 2 === 0 ? "#cccccc" : "#ffffff";
        context.fillRect(x, y, size, size);
      }
    }
  }
  function drawFrame() {
    const frame = player.frames[player.index];
    if (!frame) return;
    drawCheckerboard();
    context.imageSmoothingEnabled = false;
    context.drawImage(frame.bitmap, 0, 0, canvas.width, canvas.height);
    $("player-position").textContent =
      `${player.index + 1}/${player.frames.length}  ${frame.delay_ms} ms${player.paused ? "  ||" : ""}`;
    canvas.dataset.frame = String(player.index + 1);
  }
  function schedule() {
    clearTimeout(player.timer);
    if (player.paused || player.frames.length === 0) return;
    const delay = Math.max(10, player.frames[player.index].delay_ms);
    player.timer = setTimeout(() => {
      player.index = (player.index + 1) % player.frames.length;
      drawFrame();
      schedule();
    }, delay);
  }
  function step(by) {
    if (player.frames.length === 0) return;
    player.paused = true;
    $("player-pause").textContent = "Play";
    player.index = (player.index + by + player.frames.length) % player.frames.length;
    drawFrame();
    schedule();
  }
  $("player-pause").addEventListener("click", () => {
    player.paused = !player.paused;
    $("player-pause").textContent = player.paused ? "Play" : "Pause";
    drawFrame();
    schedule();
  });
  $("player-back").addEventListener("click", () => step(-1));
  $("player-step").addEventListener("click", () => step(1));
  document.addEventListener("keydown", (event) => {
    if (event.target instanceof HTMLInputElement || player.frames.length === 0) return;
    if (event.key === " ") { event.preventDefault(); $("player-pause").click(); }
    if (event.key === "ArrowLeft") step(-1);
    if (event.key === "ArrowRight") step(1);
  });

  async function play(animation) {
    clearTimeout(player.timer);
    player.width = animation.width;
    player.height = animation.height;
    player.scale = Math.max(1, Math.min(4, Math.floor(480 / Math.max(animation.width, animation.height))));
    canvas.width = animation.width * player.scale;
    canvas.height = animation.height * player.scale;
    player.frames = await Promise.all(animation.frames.map(async (frame) => ({
      delay_ms: frame.delay_ms,
      bitmap: await createImageBitmap(new ImageData(new Uint8ClampedArray(frame.rgba.buffer), animation.width, animation.height)),
    })));
    player.index = 0;
    player.paused = false;
    $("player-pause").textContent = "Pause";
    drawFrame();
    schedule();
  }

  // ---- looking at a plug-in -------------------------------------------------------------
  let current = null;  // {name, bytes, info}

  function showInfo(info) {
    $("plugin-title").textContent = `${info.name}  ${info.version}`;
    const facts = $("plugin-facts");
    facts.replaceChildren();
    fact(facts, "file", info.plugin);
    fact(facts, "name", info.name);
    fact(facts, "version", info.version);
    fact(facts, "size", `${info.max_size.width} x ${info.max_size.height}`);
    fact(facts, "frames", `${info.frames.length}, one pass ${info.total_duration_ms} ms`);
    fact(facts, "layer, repeat offset", `${info.layer}; ${info.repeat_offset.x}, ${info.repeat_offset.y}`);
    const identity = $("identity");
    identity.replaceChildren();
    if (!info.identity) {
      fact(identity, "identity", "none: the file carries no identity");
      return;
    }
    fact(identity, "format", `${info.identity.format} (${info.identity.source})`);
    if (info.identity.file_version) fact(identity, "file version", info.identity.file_version);
    if (info.identity.product_version) fact(identity, "product version", info.identity.product_version);
    for (const [key, value] of Object.entries(info.identity.strings)) fact(identity, key, value);
  }

  function showVerify(report) {
    const failed = report.rules.filter((rule) => rule.status === "fail").length;
    $("verify-result").textContent = failed === 0 ? "Every rule holds." : `${failed} of ${report.rules.length} rules fail.`;
    $("verify-result").className = failed === 0 ? "pass" : "fail";
    const body = $("verify-rows").tBodies[0];
    body.replaceChildren();
    for (const rule of report.rules) {
      const row = body.insertRow();
      row.dataset.rule = rule.id;
      cell(row, rule.id).title = rule.title;
      cell(row, rule.status, rule.status);
      cell(row, rule.where);
      cell(row, rule.detail);
    }
  }

  async function openPlugin(files) {
    if (files.length !== 1) { say("Drop one plug-in file at a time.", true); return; }
    const file = files[0];
    say(`Reading ${file.name}…`);
    const bytes = await readFile(file);
    $("plugin-view").hidden = true;
    clearTimeout(player.timer);
    try {
      // verify runs first: it has a row for every rule even where the rest cannot read the file.
      const report = await api.verify(bytes, file.name);
      showVerify(report);
      $("plugin-view").hidden = false;
      const info = await api.inspect(bytes, file.name);
      current = { name: file.name, bytes, info };
      showInfo(info);
      await play(await api.animation(bytes, file.name));
      say(`${file.name}: ${info.name} ${info.version}, ${info.frames.length} frames.`);
    } catch (error) {
      current = null;
      $("plugin-title").textContent = file.name;
      $("plugin-facts").replaceChildren();
      say(`${file.name}: ${error.message}`, true);
    }
  }
  dropZone($("plugin-drop"), $("plugin-input"), openPlugin);

  const kExportTypes = { gif: ["gif", "image/gif"], webp: ["webp", "image/webp"], apng: ["apng", "image/apng"], png: ["zip", "application/zip"] };
  for (const button of document.querySelectorAll("[data-export]")) {
    button.addEventListener("click", async () => {
      if (!current) return;
      const format = button.dataset.export;
      const [extension, type] = kExportTypes[format];
      const stem = current.info.name || "animation";
      say(`Exporting ${stem} as ${format}…`);
      try {
        const bytes = await api.exportAnimation(current.bytes, format, {
          onProgress: ({ done, total }) => say(`Exporting ${stem} as ${format}: frame ${done} of ${total}`),
        });
        download(bytes, `${stem}${format === "png" ? "-frames" : ""}.${extension}`, type);
        say(`${stem}.${extension}: ${bytes.length.toLocaleString("en")} bytes.`);
      } catch (error) {
        say(`export ${format}: ${error.message}`, true);
      }
    });
  }

  // ---- making a plug-in ---------------------------------------------------------------
  let packFrames = [];  // [{file, bytes, delay}]

  function showFrames() {
    const body = $("pack-frames").tBodies[0];
    body.replaceChildren();
    packFrames.forEach((frame, index) => {
      const row = body.insertRow();
      cell(row, String(index + 1));
      cell(row, frame.file);
      const input = document.createElement("input");
      input.type = "number";
      input.min = "0";
      input.max = "3600000";
      input.value = String(frame.delay);
      input.addEventListener("change", () => { frame.delay = Number(input.value); });
      row.insertCell().appendChild(input);
    });
    $("frames-summary").textContent = `${packFrames.length} frame${packFrames.length === 1 ? "" : "s"}.`;
    $("pack-form").hidden = packFrames.length === 0;
  }

  const isPng = (bytes) => bytes.length >= 8 && bytes[0] === 0x89 && bytes[1] === 0x50 && bytes[2] === 0x4e && bytes[3] === 0x47;
  const isAnimatedPng = (bytes) => {
    // An acTL chunk before the first IDAT: the file is an APNG.
    for (let at = 8; at + 8 <= bytes.length;) {
      const length = ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
      const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
      if (type === "acTL") return true;
      if (type === "IDAT") return false;
      at += 12 + length;
    }
    return false;
  };
  const stemOf = (fileName) => fileName.replace(/\.[^.]*$/, "").replace(/[^A-Za-z0-9_.-]/g, "_").replace(/^\./, "_").slice(0, 64) || "Animation";

  async function openFrames(files) {
    $("pack-result").textContent = "";
    if (files.length === 0) return;
    const read = await Promise.all(files.map(async (file) => ({ file: file.name, bytes: await readFile(file) })));
    const single = read.length === 1 ? read[0] : null;
    try {
      if (single && (!isPng(single.bytes) || isAnimatedPng(single.bytes))) {
        say(`Reading the frames of ${single.file}…`);
        const imported = await api.importAnimation(single.bytes);
        packFrames = imported.frames.map((frame, index) => ({ file: `${single.file} #${index + 1}`, bytes: frame.bytes, delay: frame.delay }));
        $("pack-name").value = stemOf(single.file);
        say(`${single.file}: ${imported.frames.length} frames of ${imported.width} x ${imported.height}.`);
      } else {
        const notPng = read.filter((file) => !isPng(file.bytes));
        if (notPng.length > 0) throw new Error(`${notPng[0].file}: not a PNG file; drop PNG frames, or one GIF, WebP or APNG alone`);
        read.sort((a, b) => a.file.localeCompare(b.file, "en", { numeric: true }));
        const delay = Number($("pack-delay-all").value) || 100;
        packFrames = read.map((file) => ({ file: file.file, bytes: file.bytes, delay }));
        if (!$("pack-name").value) $("pack-name").value = "Animation";
        say(`${packFrames.length} PNG frames, in the order of their names.`);
      }
      showFrames();
    } catch (error) {
      say(error.message, true);
    }
  }
  dropZone($("frames-drop"), $("frames-input"), openFrames);

  $("pack-delay-apply").addEventListener("click", () => {
    const delay = Number($("pack-delay-all").value);
    for (const frame of packFrames) frame.delay = delay;
    showFrames();
  });

  $("pack-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    const name = $("pack-name").value;
    const kind = $("pack-kind").value;
    const progress = $("pack-progress");
    progress.hidden = false;
    progress.value = 0;
    $("pack-button").disabled = true;
    $("pack-result").textContent = "";
    $("pack-result").className = "";
    try {
      const bytes = await api.pack({
        name, animationVersion: $("pack-version").value, kind,
        frames: packFrames.map((frame) => ({ bytes: frame.bytes, delay: frame.delay })),
        onProgress: ({ stage, done, total }) => {
          // Frames converted count for the first tenth, the compression for the rest.
          progress.value = stage === "frames" ? 0.1 * done / total : 0.1 + 0.9 * done / total;
          say(stage === "frames" ? `Packing: frame ${done} of ${total} checked` : `Packing: ${Math.round(100 * done / total)} % compressed`);
        },
      });
      download(bytes, `${name}.${kind}`);
      $("pack-result").textContent = `${name}.${kind}: ${bytes.length.toLocaleString("en")} bytes.`;
      say(`Made ${name}.${kind}.`);
    } catch (error) {
      $("pack-result").textContent = error.message;
      $("pack-result").className = "error";
      say("The plug-in was not made; see below.", true);
    } finally {
      progress.hidden = true;
      $("pack-button").disabled = false;
    }
  });
})();
