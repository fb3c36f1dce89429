// The main window's frame: header, minutes card with its meter, permission
// banner and its poll, tabs and the `tab` event, the formatting helpers,
// toasts, the question dialog, and saving. Prints what it found as JSON.
"use strict";
const { runDriver } = require("./program_pages");

const visiblePanels = (page) =>
  page.evaluate(() => [...document.querySelectorAll("[data-panel]")].filter((p) => !p.hidden).map((p) => p.dataset.panel));

const quota = (page) => page.evaluate(() => ({
  line: document.getElementById("quotaLine").textContent,
  meter: document.getElementById("quotaMeter").hidden ? null : document.getElementById("quotaFill").style.width,
}));

const focusWindow = (page) => page.evaluate(() => window.dispatchEvent(new Event("focus")));

runDriver(async (pages) => {
  const found = {};
  const page = await pages.openMain({ stillClock: true });
  found.title = await page.title();
  found.heading = await page.textContent("h1");
  found.howto = await page.textContent("#howto");
  found.version = await page.textContent("#version");
  found.quotaBefore = await quota(page);
  found.trust = await page.evaluate(() => ({ de: !document.getElementById("trustDe").hidden,
                                             ch: !document.getElementById("trustCh").hidden }));
  found.startPanels = await visiblePanels(page);
  found.missingLookup = await page.evaluate(() => $("nirgends"));

  // The minutes: the window's focus asks the server.
  const quotaAfterFocus = async (expectedLine) => {
    await focusWindow(page);
    await pages.waitFor(page, (l) => document.getElementById("quotaLine").textContent === l, expectedLine,
      `the minutes line "${expectedLine}"`);
    return quota(page);
  };
  found.quota = {};
  for (const step of pages.extra.quotaSteps) {
    await pages.step(`quota-${step.name}`);
    found.quota[step.name] = await quotaAfterFocus(step.line);
  }

  // Tabs: a click, then the program's `tab` event; the help tab keeps lastTab.
  await page.click('[data-tab="verlauf"]');
  found.afterClick = await visiblePanels(page);
  found.selected = await page.evaluate(() =>
    [...document.querySelectorAll("[data-tab]")].filter((b) => b.getAttribute("aria-selected") === "true").map((b) => b.dataset.tab));
  await pages.step("tab-hilfe");
  await pages.waitFor(page, () => !document.querySelector('[data-panel="hilfe"]').hidden, null, "help tab shown");
  found.afterHelpEvent = await visiblePanels(page);
  found.lastTab = await page.evaluate(() => lastTab);
  await page.click('[data-tab="einstellungen"]');

  // The formatting helpers and the cue key on their case tables.
  found.when = await page.evaluate((cases) => cases.map((ms) => when(ms)), pages.extra.when);
  found.duration = await page.evaluate((cases) => cases.map((s) => duration(s)), pages.extra.duration);
  found.cueKeys = await page.evaluate((cases) => cases.map(([text]) => cueKey(text)), pages.extra.cueKeys);

  // The toast stays max(1800, 60 × length) ms.
  found.toast = [];
  for (const length of [10, 50, 100]) {
    await page.evaluate((n) => toast("x".repeat(n)), length);
    const shownFor = async (ms) => { await page.clock.runFor(ms); return page.evaluate(() => document.getElementById("toast").classList.contains("show")); };
    const stay = Math.max(1800, 60 * length);
    found.toast.push({ length, before: await shownFor(stay - 1), after: await shownFor(1) });
  }

  // The question: Escape answers no, the confirming button yes.
  const askAnswer = page.evaluate(() => ask("Wirklich?", "Vergessen"));
  await page.waitForSelector("#ask[open]");
  found.ask = { label: await page.textContent("#askYes"), focused: await page.evaluate(() => document.activeElement.id) };
  await page.keyboard.press("Escape");
  found.ask.escape = await askAnswer;
  const askYes = page.evaluate(() => ask("Wirklich?"));
  await page.waitForSelector("#ask[open]");
  found.ask.defaultLabel = await page.textContent("#askYes");
  await page.click("#askYes");
  found.ask.yes = await askYes;

  // "Was ist neu" opens the news page; a refusal is toasted.
  await page.click("#whatsNew");
  await pages.step("news-opened");
  await page.evaluate(() => { document.getElementById("toast").textContent = ""; });
  await page.click("#whatsNew");
  await pages.waitFor(page, () => document.getElementById("toast").textContent !== "", null, "the refusal's toast");
  found.newsRefusedToast = await page.textContent("#toast");

  // Saving: a refused save shows the command's text and reloads; two saves
  // in flight are both kept; a save before the first state keeps the rest.
  found.refused = await page.evaluate(async () => ({ result: await save({ archiveDays: "viele" }) }));
  found.refused.toast = await page.textContent("#toast");
  found.refused.archiveDays = await page.evaluate(() => state.settings.archiveDays);
  found.together = await page.evaluate(() => Promise.all([save({ sounds: false }), save({ duckMusic: false })]));
  await pages.step("saved-together");
  found.beforeState = await page.evaluate(async () => {
    state = null;
    return save({ smooth: false });
  });
  await pages.step("saved-before-state");

  // The permission banner: "Erlauben" twice starts one poll; it ends when allowed.
  await pages.step("not-allowed");
  await focusWindow(page);
  await pages.waitFor(page, () => !document.getElementById("permission").hidden, null, "permission banner");
  await page.click("#allow");
  await page.click("#allow");
  await pages.waitFor(page, () => permissionPoll !== null, null, "poll started");
  await pages.step("allowed");
  await page.clock.runFor(2000);
  await pages.waitFor(page, () => document.getElementById("permission").hidden, null, "banner gone");
  await pages.waitFor(page, () => document.getElementById("toast").textContent !== "", null, "the permission's toast");
  found.allowedToast = await page.textContent("#toast");
  found.pollStopped = await page.evaluate(() => permissionPoll === null);
  // No second poll goes on reading the state.
  let reads = 0;
  page.on("request", (request) => { if ((request.postData() || "").includes('"get_state"')) reads += 1; });
  await page.clock.runFor(6000);
  found.readsAfterPoll = reads;

  await pages.shot(page, "main-window-light", { fullPage: true });
  await page.emulateMedia({ colorScheme: "dark" });
  await pages.shot(page, "main-window-dark", { fullPage: true });
  return found;
});
