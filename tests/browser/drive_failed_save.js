// Saves that fail on disk: the toast says so and each control shows the
// stored value again; the microphone is not drawn as taken.
"use strict";
const { runDriver } = require("./program_pages");

runDriver(async (pages) => {
  const page = await pages.openMain();
  await pages.waitFor(page, () => document.querySelectorAll("#mic option").length > 1, null, "microphones listed");
  const found = {};
  const failed = async (what) => {
    await pages.waitFor(page, () => document.getElementById("toast").textContent === "Konnte nicht speichern.", null,
      `${what} refused`);
    await page.evaluate(() => { document.getElementById("toast").textContent = ""; });
  };
  await pages.step("break");

  await page.selectOption("#mic", "USB-Mikrofon");
  await failed("microphone");
  await pages.waitFor(page, () => document.getElementById("mic").value === "", null, "stored microphone shown");
  found.mic = await page.evaluate(() => ({
    value: document.getElementById("mic").value,
    hint: document.getElementById("micHint").textContent,
  }));

  await page.click("#sounds");
  await failed("sounds");
  await pages.waitFor(page, () => document.getElementById("sounds").checked, null, "stored switch shown");

  await page.click("#domainList button >> nth=2");
  await failed("subject area");
  found.domainPressed = await page.getAttribute("#domainList button >> nth=2", "aria-pressed");

  await page.fill("#wordInput", "Zwiebelmeyer");
  await page.click("#wordAdd");
  await failed("own word");
  found.wordInputKept = await page.inputValue("#wordInput");
  found.chips = await page.$$eval("#wordList .word", (all) => all.length);

  found.suggestions = await page.evaluate(() => ({
    box: !document.getElementById("suggestBox").hidden,
    off: !document.getElementById("suggestOff").hidden,
  }));

  await pages.step("mend");
  await page.click("#sounds");
  await pages.waitFor(page, () => state.settings.sounds === false, null, "saved once the disk is back");
  return found;
});
