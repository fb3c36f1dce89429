// Script of the recording bar. The application core decides what the bar
// shows and sends it as `overlay`; the page draws the last state, runs the
// clock, asks "Wirklich löschen?" inside the pill (the bar never takes the
// focus) and reports where its buttons are, so clicks pass through the rest.
// The bar shows no failure of its commands: the next state replaces it all.
"use strict";

const CONFIRM_MS = 5000;
const KINDS = ["rec", "meeting", "work", "info", "error", "rewrite", "offer"];

let state = null;
let stateCount = 0;
let clockTimer = null;
let confirmTimer = null;
let confirmId = "";
// The pill's size when the question came: the question keeps it.
let questionSize = null;

function $(id) {
  return document.getElementById(id);
}

// 0:05, 12:34, 1:02:03.
function clockText(startedAt, now = Date.now()) {
  const s = Math.max(0, Math.floor((now - Number(startedAt || 0)) / 1000));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const ss = String(s % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${ss}` : `${m}:${ss}`;
}

function isRecording() {
  return state !== null && (state.kind === "rec" || state.kind === "meeting");
}

function stateId() {
  return typeof state.id === "string" ? state.id : "";
}

function send(action, extra = {}) {
  return invoke("bar_control", { action, ...extra }).catch(() => {});
}

function render() {
  if (state === null) return;
  const asking = confirmTimer !== null;
  const pill = $("pill");
  pill.className = "pill";
  if (KINDS.includes(state.kind)) pill.classList.add(state.kind);
  pill.classList.toggle("paused", state.paused === true);
  pill.classList.toggle("with-controls", state.controls === true || state.offer === true || asking);
  // The question takes the recording's size rather than one of its own:
  // the window keeps its size and place, and "Ja, löschen" shows where it
  // stays for the click that follows at once.
  pill.classList.toggle("asking", asking);
  pill.style.width = asking && questionSize ? `${questionSize.width}px` : "";
  pill.style.minHeight = asking && questionSize ? `${questionSize.height}px` : "";
  $("label").textContent = asking ? "Wirklich löschen?" : String(state.label ?? "");

  clearInterval(clockTimer);
  clockTimer = null;
  const showClock = isRecording() && !asking;
  $("time").hidden = !showClock;
  if (showClock) {
    const tick = () => {
      $("time").textContent = clockText(state.startedAt);
    };
    tick();
    // A paused clock stands: paused time is already left out of startedAt.
    // A hidden bar's clock waits until the bar shows.
    if (state.paused !== true && !document.hidden) clockTimer = setInterval(tick, 250);
  }

  $("allow").hidden = !(state.allow === true && !asking);
  const action = typeof state.action === "string" ? state.action : "";
  $("original").hidden = !(action !== "" && !asking);
  $("original").textContent = action || "Original";

  const formulate = state.formulate;
  const formulateButton = $("formulate");
  formulateButton.hidden = !((formulate === true || formulate === false) && !asking);
  formulateButton.setAttribute("aria-pressed", formulate === true ? "true" : "false");
  formulateButton.classList.toggle("outline", formulate !== true);
  formulateButton.textContent = formulate === true ? "✓ Ausformulieren" : "Ausformulieren";

  $("controls").hidden = !(state.controls === true && !asking);
  const pauseName = state.paused === true ? "Fortsetzen" : "Pausieren";
  $("pause").setAttribute("aria-label", pauseName);
  // Icons are SVG elements, which have no `hidden` property of their own.
  $("pauseIcon").toggleAttribute("hidden", state.paused === true);
  $("playIcon").toggleAttribute("hidden", state.paused !== true);

  $("confirm").hidden = !asking;
  $("offer").hidden = !(state.offer === true && !asking);
  reportButtons();
}

// Every rendered button, in document order, as [left, top, width, height]:
// they alone take the window's clicks. And the pill with its corner radius,
// the part of the window that is drawn, whose size the window takes. The
// report names the state it measured by the number the program gave it:
// the program leaves aside a report of a state it has since replaced.
// One report is on its way at a time and the next is measured when it
// leaves: reports sent side by side could be taken in another order than
// they were sent, and an older one would then stand for the drawing.
let reportSending = false;
let reportAgain = false;

function reportButtons() {
  if (reportSending) {
    reportAgain = true;
    return;
  }
  reportSending = true;
  invoke("bar_buttons", measureButtons())
    .catch(() => {})
    .finally(() => {
      reportSending = false;
      if (reportAgain) {
        reportAgain = false;
        reportButtons();
      }
    });
}

function measureButtons() {
  const rects = [];
  for (const button of document.querySelectorAll("button")) {
    if (button.closest("[hidden]")) continue;
    const box = button.getBoundingClientRect();
    rects.push([box.left, box.top, box.width, box.height]);
  }
  const box = $("pill").getBoundingClientRect();
  const radius = parseFloat(getComputedStyle($("pill")).borderTopLeftRadius) || 0;
  const pill = [box.left, box.top, box.width, box.height, Math.min(radius, box.width / 2, box.height / 2)];
  return { state: Number(state.number) || 0, rects, pill };
}

function takeState(payload) {
  if (payload === null || typeof payload !== "object" || Array.isArray(payload)) return;
  state = payload;
  stateCount += 1;
  if (confirmTimer !== null && (!isRecording() || confirmId !== stateId())) endQuestion(false);
  render();
}

function askDiscard() {
  if (!isRecording()) return;
  if (confirmTimer === null) {
    const { width, height } = $("pill").getBoundingClientRect();
    questionSize = width > 0 ? { width, height } : null;
  }
  clearTimeout(confirmTimer);
  confirmId = stateId();
  confirmTimer = setTimeout(() => endQuestion(true), CONFIRM_MS);
  render();
}

function endQuestion(redraw) {
  clearTimeout(confirmTimer);
  confirmTimer = null;
  confirmId = "";
  questionSize = null;
  if (redraw) render();
}

// The question stays until the next state; should none come once the
// command has settled (nothing was discarded), the last state shows again.
function confirmDiscard() {
  const id = confirmId;
  endQuestion(false);
  const countBefore = stateCount;
  send("discard", { id }).then(() => {
    if (stateCount === countBefore) render();
  });
}

// Nothing on the page runs while the bar's window is hidden: the clock
// stops and the dot's pulse with it, and both go on as the bar shows.
function followVisibility() {
  document.body.classList.toggle("asleep", document.hidden);
  if (!document.hidden) {
    render();
    return;
  }
  clearInterval(clockTimer);
  clockTimer = null;
}

function bind() {
  $("original").addEventListener("click", () => invoke("use_original").catch(() => {}));
  $("formulate").addEventListener("click", () => invoke("toggle_formulate").catch(() => {}));
  $("allow").addEventListener("click", () => send("allow"));
  $("pause").addEventListener("click", () => send(state && state.paused === true ? "resume" : "pause"));
  $("finish").addEventListener("click", () => send("finish"));
  $("discard").addEventListener("click", askDiscard);
  $("yes").addEventListener("click", confirmDiscard);
  $("no").addEventListener("click", () => endQuestion(true));
  $("offerStart").addEventListener("click", () => send("offer-start"));
  $("offerNotice").addEventListener("click", () => send("offer-notice"));
  $("offerNo").addEventListener("click", () => send("offer-no"));
  listen("overlay", (event) => takeState(event.payload));
  listen("overlay-confirm", askDiscard);
  document.addEventListener("visibilitychange", followVisibility);
  // The clock growing an hour moves the buttons without a new state, and
  // the window taking the pill's size moves the pill inside it.
  const report = () => {
    if (state !== null) reportButtons();
  };
  new ResizeObserver(report).observe($("pill"));
  window.addEventListener("resize", report);
  followVisibility();
}

bind();
