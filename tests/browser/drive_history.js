// The history tab from the fixtures: waiting and refused dictations, the
// dictations with their copy buttons, retry, keeping the audio, the switch,
// clearing after the question, and a history that cannot be read.
"use strict";
const { runDriver, waitFor } = require("./program_pages");

const tab = (page) => page.evaluate(() => {
  const shown = (node) => node && !node.closest("[hidden]");
  const rows = (id) => [...document.getElementById(id).children];
  return {
    pendingShown: shown(document.getElementById("pendingBox")),
    pendingText: document.getElementById("pendingText").textContent,
    failedShown: shown(document.getElementById("failedBox")),
    failed: rows("failedList").map((row) => ({
      meta: row.querySelector(".meta > span").textContent,
      buttons: [...row.querySelectorAll("button")].map((b) => b.textContent),
      error: row.querySelector(".hint") ? row.querySelector(".hint").textContent : null,
    })),
    switchOn: document.getElementById("history").checked,
    clearShown: shown(document.getElementById("clearHistory")),
    entries: rows("historyList").map((row) => row.classList.contains("empty") ? { empty: row.textContent } : ({
      time: row.querySelector(".meta > span").textContent,
      buttons: [...row.querySelectorAll("button")].map((b) => b.textContent),
      text: row.querySelector(".entry-text").textContent,
      said: row.querySelector(".said") ? row.querySelector(".said").textContent : null,
    })),
    markupElements: document.querySelectorAll("#historyList b, #historyList img, #historyList script, #failedList img").length,
  };
});

// The toast's text once it shows `expected` (any text when null).
const toastAfter = async (page, action, expected = null) => {
  await page.evaluate(() => { document.getElementById("toast").textContent = ""; });
  await action();
  await waitFor(page, (t) => {
    const shown = document.getElementById("toast").textContent;
    return t === null ? shown !== "" : shown === t;
  }, expected, expected === null ? "a toast" : `the toast "${expected}"`);
  return page.textContent("#toast");
};

runDriver(async (pages) => {
  const found = {};
  const page = await pages.openMain();
  await page.click('[data-tab="verlauf"]');
  found.start = await tab(page);
  await pages.shot(page, "history-light", { fullPage: true });
  await page.emulateMedia({ colorScheme: "dark" });
  await pages.shot(page, "history-dark", { fullPage: true });
  await page.emulateMedia({ colorScheme: "light" });

  // The tray's "Verlauf …" shows the newest dictation, however far down the
  // page was left: a window too low for all the boxes above the list,
  // scrolled to the bottom, another tab in front.
  await page.setViewportSize({ width: 760, height: 400 });
  await page.evaluate(() => {
    window.scrollTo(0, document.body.scrollHeight);
    document.querySelector('[data-tab="einstellungen"]').click();
  });
  await pages.step("tray-history");
  await pages.waitFor(page, () => !document.querySelector('[data-panel="verlauf"]').hidden, null, "history from the tray");
  found.newestInView = await page.evaluate(() => {
    const newest = document.querySelector("#historyList > li").getBoundingClientRect();
    return newest.top >= 0 && newest.bottom < window.innerHeight + 1;  // scrolling lands on whole pixels
  });
  await page.setViewportSize({ width: 760, height: 900 });

  const entry = (n) => page.locator("#historyList > li").nth(n);
  found.copyToast = await toastAfter(page, () => entry(0).getByText("Kopieren", { exact: true }).click(), "Kopiert");
  await pages.step("copied");
  found.copyOriginalToast = await toastAfter(page, () => entry(0).getByText("Original kopieren").click(), "Original kopiert");
  await pages.step("copied-original");
  found.retryNowToast = await toastAfter(page, () => page.click("#pendingBox [data-retry]"), "Wird versucht …");
  found.keepToast = await toastAfter(page, () => page.locator("#failedList button", { hasText: "Datei behalten" }).click());
  await pages.step("kept");
  found.retryToast = await toastAfter(page, () => page.locator("#failedList button", { hasText: "Nochmal versuchen" }).click(), "Wird versucht …");
  await pages.waitFor(page, () => document.getElementById("failedBox").hidden, null, "refused dictations gone after the retry");
  found.afterRetry = await tab(page);

  // A new dictation: the program says the state changed.
  await pages.step("dictated");
  await pages.waitFor(page, () => document.querySelector("#historyList .entry-text").textContent === "Neu diktiert.", null,
    "the new dictation on top");
  found.afterChanged = (await tab(page)).entries[0];

  // The switch saves and redraws.
  await page.click("#history");
  await pages.step("switched-off");
  // A redraw begun before the save may land first; the one after it wins.
  await pages.waitFor(page, () => state.settings.history === false && !document.getElementById("history").checked,
    null, "the history switched off");
  found.afterSwitch = await tab(page);

  // Escape answers the question with no; "Löschen" clears.
  await page.click("#clearHistory");
  found.question = await page.textContent("#askText");
  found.focused = await page.evaluate(() => document.activeElement.id);
  await page.keyboard.press("Escape");
  found.afterEscape = (await tab(page)).entries.length;
  found.dialogOpenAfterEscape = await page.evaluate(() => document.getElementById("ask").open);
  found.clearToast = await toastAfter(page, async () => {
    await page.click("#clearHistory");
    await page.click("#askYes");
  }, "Verlauf gelöscht");
  await pages.waitFor(page, () => document.querySelector("#historyList .empty") !== null, null, "the history cleared");
  found.afterClear = await tab(page);
  await pages.step("cleared");

  // A history.json that is there but cannot be read: the list says why.
  await pages.step("unreadable");
  await pages.waitFor(page, () => /nicht lesen/.test(document.getElementById("historyList").textContent), null,
    "the unreadable history named");
  found.unreadable = await tab(page);
  return found;
});
