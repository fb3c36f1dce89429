// The settings tab against the real program: every control of the
// dictation and this-computer cards, the microphone list, two quick
// subject-area clicks, the first-steps card, and screenshots of the cards.
"use strict";
const path = require("path");
const { runDriver, waitFor } = require("./program_pages");

const CARDS = ["firstSteps", "dictateCard", "computerCard"];

// Waits until the page's saved settings hold `expected` for each key.
function savedWith(page, expected) {
  return waitFor(page, (want) => Object.entries(want).every(
    ([key, value]) => JSON.stringify(state.settings[key]) === JSON.stringify(value)), expected,
  `settings saved with ${JSON.stringify(expected)}`);
}

async function shots(pages, page, scheme) {
  await page.emulateMedia({ colorScheme: scheme });
  for (const card of CARDS) {
    const box = page.locator(`#${card}`);
    if (await box.isHidden()) continue;
    await box.screenshot({ path: path.join(pages.input.shots, `settings-${card}-${scheme}.png`) });
  }
}

runDriver(async (pages) => {
  const page = await pages.openMain();
  await pages.waitFor(page, () => document.querySelectorAll("#mic option").length > 1, null, "microphones listed");
  const shown = () => page.evaluate(() => ({
    language: document.getElementById("language").value,
    languageRowHidden: document.getElementById("languageRow").hidden,
    swissHintHidden: document.getElementById("swissHint").hidden,
    tone: document.getElementById("tone").value,
    toneRowHidden: document.getElementById("toneRow").hidden,
    archiveDaysIndex: document.getElementById("archiveDays").selectedIndex,
    mics: [...document.querySelectorAll("#mic option")].map((o) => [o.value, o.textContent]),
    mic: document.getElementById("mic").value,
    micHint: document.getElementById("micHint").textContent,
    formulateRowHidden: document.getElementById("formulateRow").hidden,
    swissRowHidden: document.getElementById("swissRow").hidden,
    swissOnHidden: document.getElementById("swissOn").hidden,
    trustChHidden: document.getElementById("trustCh").hidden,
    firstStepsHidden: document.getElementById("firstSteps").hidden,
    hotkey: document.getElementById("hotkey").textContent,
    firstStepsKey: document.querySelector("#firstSteps .hotkeyLabel").textContent,
    firstStepsHint: document.querySelector("#firstSteps .hint").textContent,
  }));
  const found = { before: await shown() };
  await shots(pages, page, "light");
  await shots(pages, page, "dark");
  await page.emulateMedia({ colorScheme: "light" });

  await page.selectOption("#language", "de-CH");
  found.swissHintAtOnce = await page.evaluate(() => !document.getElementById("swissHint").hidden);
  await page.selectOption("#tone", "formal");
  // The tone row goes with smoothing before the save answers.
  found.toneRowHiddenAtOnce = await page.evaluate(() => {
    document.getElementById("smooth").click();
    return document.getElementById("toneRow").hidden;
  });
  await page.selectOption("#mic", { index: 2 });
  await page.click("#sounds");
  await page.click("#duckMusic");
  await page.selectOption("#archiveDays", "7");
  await page.click("#swiss");
  // Two quick clicks, the second before the first save has answered.
  await page.evaluate(() => {
    const chips = document.querySelectorAll("#domainList button");
    chips[1].click();
    chips[0].click();
  });
  // A start from the build folder leaves launch at login off: on, then off again.
  found.autostartAtStart = await page.isChecked("#autostart");
  await page.click("#autostart");
  await pages.step("autostart-on");
  await page.click("#autostart");
  await savedWith(page, { language: "de-CH", tone: "formal", smooth: false, sounds: false, duckMusic: false,
    archiveDays: 7, swiss: false, domains: ["finanzen", "recht"] });
  await pages.waitFor(page, () => document.getElementById("micHint").textContent.startsWith("Bluetooth"), null,
    "Bluetooth hint");
  found.domainsPressed = await page.$$eval("#domainList button", (chips) =>
    chips.filter((c) => c.getAttribute("aria-pressed") === "true").map((c) => c.textContent));

  // The recordings folder: a refusal is toasted, then it opens.
  await pages.step("open-fails");
  await page.click("#openArchive");
  await pages.waitFor(page, () => document.getElementById("toast").textContent !== "", null, "refusal toasted");
  found.openRefused = await page.textContent("#toast");
  await page.click("#openArchive");

  await page.click("#firstStepsDone");
  await page.reload();
  await pages.waitFor(page, () => document.getElementById("version").textContent !== "", null, "reloaded");
  await pages.waitFor(page, () => document.querySelectorAll("#mic option").length > 1, null, "microphones again");
  found.after = await shown();
  return found;
});
