// The page's worker: emscripten's module (above; its wasm comes in the first message,
// {wasm}) and the jobs that the page sends, one at a time. Each message is {id, job, args}; the answer is
// {id, ok, result} or {id, ok: false, message}, and long jobs send {id, progress} first.
"use strict";

let currentId = 0;
let modulePromise = null;  // from the first message, which brings the wasm

function start(wasmBinary) {
  modulePromise = QuilloraModule({
    wasmBinary,
    onProgress(stage, done, total) {
      postMessage({ id: currentId, progress: { stage, done, total } });
    },
  });
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// Copies bytes (or a string, as UTF-8 with its terminating zero) into the module's memory.
function put(module, value) {
  const bytes = typeof value === "string" ? encoder.encode(value + "\0") : value;
  const pointer = module._malloc(Math.max(1, bytes.length));
  if (pointer === 0) throw new Error("out of memory: cannot hold the input in the page's memory");
  module.HEAPU8.set(bytes, pointer);
  return pointer;
}

// Calls one export with its arguments copied in; returns the answer's bytes or throws
// the message.
function call(module, name, args) {
  const pointers = [];
  const values = [];
  try {
    for (const arg of args) {
      if (typeof arg === "number") {
        values.push(arg);
      } else {
        const pointer = put(module, arg);
        pointers.push(pointer);
        values.push(pointer);
        if (typeof arg !== "string") values.push(arg.length);
      }
    }
    const result = module["_" + name](...values);
    try {
      const data = module._QuilloraResultData(result);
      const size = module._QuilloraResultSize(result);
      const bytes = module.HEAPU8.slice(data, data + size);
      if (!module._QuilloraResultOk(result)) throw new Error(decoder.decode(bytes));
      return bytes;
    } finally {
      module._QuilloraResultFree(result);
    }
  } finally {
    for (const pointer of pointers) module._free(pointer);
  }
}

// The JSON header and the binary parts after it (web_jobs.h).
function split(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const length = view.getUint32(0, true);
  const header = JSON.parse(decoder.decode(bytes.subarray(4, 4 + length)));
  return { header, rest: bytes.subarray(4 + length) };
}

function concat(parts) {
  const total = parts.reduce((sum, part) => sum + part.length, 0);
  const out = new Uint8Array(total);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

const jobs = {
  // Answers once the module is compiled and started: the page's `ready`.
  ready() {
    return true;
  },
  inspect(module, { name, bytes }) {
    return JSON.parse(decoder.decode(call(module, "QuilloraInspect", [name, bytes])));
  },
  verify(module, { name, bytes }) {
    return JSON.parse(decoder.decode(call(module, "QuilloraVerify", [name, bytes])));
  },
  animation(module, { name, bytes }) {
    const { header, rest } = split(call(module, "QuilloraAnimation", [name, bytes]));
    const frameBytes = header.width * header.height * 4;
    header.frames.forEach((frame, index) => {
      frame.rgba = rest.slice(index * frameBytes, (index + 1) * frameBytes);
    });
    return header;
  },
  exportAnimation(module, { name, bytes, format }) {
    return call(module, "QuilloraExport", [name, bytes, format]);
  },
  importAnimation(module, { bytes }) {
    const { header, rest } = split(call(module, "QuilloraImport", [bytes]));
    let at = 0;
    const frames = header.frames.map((frame) => {
      const png = rest.slice(at, at + frame.size);
      at += frame.size;
      return { bytes: png, delay: frame.delay_ms };
    });
    return { width: header.width, height: header.height, frames };
  },
  pack(module, { name, animationVersion, kind, template, frames }) {
    const request = {
      name, version: animationVersion, kind, template_size: template.length,
      frames: frames.map((frame) => ({ size: frame.bytes.length, delay_ms: frame.delay })),
    };
    const data = concat([template, ...frames.map((frame) => frame.bytes)]);
    return call(module, "QuilloraPack", [JSON.stringify(request), data]);
  },
  decodeTimes(module, { bytes, runs }) {
    return JSON.parse(decoder.decode(call(module, "QuilloraDecodeTimes", [bytes, runs])));
  },
};

onmessage = async (event) => {
  if (event.data.wasm) {
    start(event.data.wasm);
    return;
  }
  const { id, job, args } = event.data;
  currentId = id;
  try {
    const module = await modulePromise;
    if (!Object.hasOwn(jobs, job)) throw new Error(`unknown job "${job}"`);
    postMessage({ id, ok: true, result: jobs[job](module, args) });
  } catch (error) {
    postMessage({ id, ok: false, message: error && error.message ? error.message : String(error) });
  }
};
