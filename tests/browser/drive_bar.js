// The recording bar's page: each kind the test puts on the bar, then a
// dictation from a shortcut press with its clock, pause, the question to
// discard (from the tray and from the bar) and "Ja, löschen".
"use strict";
const { runDriver, waitFor } = require("./program_pages");

// What the bar shows now.
const reading = (bar) => bar.evaluate(() => {
  const shown = (node) => !node.closest("[hidden]");
  const buttons = [...document.querySelectorAll("button")].filter(shown);
  const time = document.getElementById("time");
  const formulate = document.getElementById("formulate");
  const pill = document.getElementById("pill");
  return {
    label: document.getElementById("label").textContent,
    clock: shown(time) ? time.textContent : null,
    buttons: buttons.map((b) => b.id),
    pill: [...pill.classList].sort(),
    formulate: shown(formulate) ? { text: formulate.textContent, pressed: formulate.getAttribute("aria-pressed") } : null,
    pauseName: document.getElementById("pause").getAttribute("aria-label"),
    playIcon: shown(document.getElementById("playIcon")),
    original: document.getElementById("original").textContent,
    rects: buttons.map((b) => { const r = b.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; }),
    pillBox: (({ left, top, width, height }) => [left, top, width, height])(pill.getBoundingClientRect()),
    // Every button lies inside the window and the pill.
    buttonsInside: buttons.every((b) => {
      const r = b.getBoundingClientRect();
      const p = pill.getBoundingClientRect();
      return r.left >= p.left && r.right <= p.right && r.right <= window.innerWidth && r.top >= 0 && r.bottom <= window.innerHeight;
    }),
    labelLines: Math.round(document.getElementById("label").getBoundingClientRect().height / 19.5),
  };
});

const labelIs = (bar, label, what) =>
  waitFor(bar, (l) => document.getElementById("label").textContent === l, label, `${what}: the label "${label}"`);

runDriver(async (pages) => {
  const found = { kinds: {} };
  const bar = await pages.openBar({ stillClock: true });
  found.initial = await reading(bar);

  for (const kind of pages.extra.kinds) {
    await pages.step(`kind-${kind.name}`);
    await labelIs(bar, kind.label, kind.name);
    const now = await reading(bar);
    found.kinds[kind.name] = now;
    await pages.shot(bar, `bar-${kind.name}`);
    await pages.step(`rects-${kind.name}`, { rects: now.rects, pill: now.pillBox });
  }

  // The question about a running meeting, against the states and events
  // that come meanwhile.
  const question = {};
  const asking = async () => (await reading(bar)).label === "Wirklich löschen?";
  const stateLabelIs = (label) =>
    waitFor(bar, (l) => state && state.label === l, label, `the bar's state labelled "${label}"`);
  await bar.evaluate(() => {
    window.confirmsSeen = 0;
    listen("overlay-confirm", () => { window.confirmsSeen += 1; });
  });
  const confirmsSeen = (n) => waitFor(bar, (k) => window.confirmsSeen >= k, n, `${n} questions to confirm`);

  await pages.step("q-meeting");
  await labelIs(bar, "Meeting läuft", "meeting for the question");
  const pillSize = async () => (await reading(bar)).pillBox.slice(2);
  found.questionSizes = { meeting: [await pillSize()] };
  await bar.click("#discard");
  found.questionSizes.meeting.push(await pillSize());
  await bar.clock.runFor(3000);
  await pages.step("q-same-id");
  await stateLabelIs("Meeting läuft · Planung");
  question.sameIdKeeps = await asking();
  await bar.clock.runFor(1999);
  question.sameIdTimerKept = await asking();
  await bar.clock.runFor(1);
  question.endsAfter5s = !(await asking());

  await bar.click("#discard");
  await bar.clock.runFor(3000);
  await pages.step("q-confirm-again");
  await confirmsSeen(1);
  await bar.clock.runFor(4999);
  question.restartedStillAsking = await asking();
  await bar.clock.runFor(1);
  question.restartedEnds = !(await asking());

  await bar.click("#discard");
  await pages.step("q-other-id");
  await stateLabelIs("Anderes Meeting");
  question.otherIdEnds = (await reading(bar)).label;

  await bar.click("#discard");
  await pages.step("q-notice");
  await stateLabelIs("Hinweis kommt dazwischen.");
  question.noticeEnds = (await reading(bar)).label;
  await pages.step("q-confirm-on-notice");
  await confirmsSeen(2);
  question.confirmOnNotice = await reading(bar);
  found.question = question;

  // A dictation from the shortcut.
  await pages.step("press");
  await pages.waitFor(bar, () => document.getElementById("pill").classList.contains("rec"), null, "dictation shown");
  const dictation = { start: await reading(bar) };
  await bar.clock.runFor(5000);
  dictation.after5s = (await reading(bar)).clock;
  await bar.click("#pause");
  await pages.waitFor(bar, () => document.getElementById("pill").classList.contains("paused"), null, "paused");
  dictation.paused = await reading(bar);
  await bar.clock.runFor(3000);
  dictation.pausedLater = (await reading(bar)).clock;
  await bar.click("#pause");
  await pages.waitFor(bar, () => !document.getElementById("pill").classList.contains("paused"), null, "resumed");
  found.questionSizes.dictation = [await pillSize()];

  // The tray's "Verwerfen …" asks; the question ends by itself after 5 s.
  await pages.step("tray-discard");
  await labelIs(bar, "Wirklich löschen?", "question from the tray");
  dictation.question = await reading(bar);
  found.questionSizes.dictation.push(dictation.question.pillBox.slice(2));
  await pages.shot(bar, "bar-question");
  await bar.clock.runFor(5000);
  dictation.afterTimeout = await reading(bar);

  // "Nein" keeps it; "Ja, löschen" discards it.
  await bar.click("#discard");
  await labelIs(bar, "Wirklich löschen?", "question from the bar");
  await bar.click("#no");
  dictation.afterNo = (await reading(bar)).label;
  await bar.click("#discard");
  await labelIs(bar, "Wirklich löschen?", "asked again");
  await bar.click("#yes");
  await pages.step("discarded");
  // The program hid the bar and sent no state: once the command settled,
  // the page no longer asks.
  await pages.waitFor(bar, () => document.getElementById("label").textContent !== "Wirklich löschen?", null, "question gone");
  found.dictation = dictation;

  // The program gives the window the pill's size and a rim: neither the
  // pill nor its buttons follow the window's size, also in a window that
  // has not taken the pill's size yet.
  const pillIn = (width, height) => bar.setViewportSize({ width, height }).then(() => bar.evaluate(() => {
    const p = document.getElementById("pill").getBoundingClientRect();
    const buttons = [...document.querySelectorAll("button")].filter((b) => !b.closest("[hidden]"));
    return {
      box: [p.left, p.top, p.width, p.height],
      buttons: buttons.map((b) => { const r = b.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; }),
      rim: [p.left, p.top, window.innerWidth - p.right, window.innerHeight - p.bottom],
    };
  }));
  const wide = await pillIn(760, 80);
  found.pillIn = {
    wide,
    fitted: await pillIn(Math.ceil(wide.box[2]) + 8, Math.ceil(wide.box[3]) + 8),
    small: await pillIn(100, 30),
  };
  return found;
});
