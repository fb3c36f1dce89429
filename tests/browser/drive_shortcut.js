// Capturing a new dictation shortcut on the settings tab against the real
// program, which starts with its stored shortcut held by another program.
"use strict";
const { runDriver } = require("./program_pages");

runDriver(async (pages) => {
  const page = await pages.openMain();
  const button = () => page.evaluate(() => {
    const b = document.getElementById("hotkey");
    return { text: b.textContent, listening: b.classList.contains("listening") };
  });
  const found = {};
  // Whether the button shows its whole text.
  const fits = () => page.evaluate(() => {
    const b = document.getElementById("hotkey");
    return b.scrollWidth <= b.clientWidth;
  });
  // The second step of the first-steps card as it reads.
  const pressStep = () => page.evaluate(() => {
    const press = document.getElementById("firstStepsPress");
    return (press.hidden ? document.getElementById("firstStepsChoose") : press).textContent;
  });
  // A modifier key as WebKitGTK reports Super and Alt Gr: a key event of its
  // own, no flag on the keys that follow (which chromium would set).
  const modifierKey = (type, code, key) => page.evaluate(([t, c, k]) => {
    document.activeElement.dispatchEvent(new KeyboardEvent(t, { code: c, key: k, bubbles: true, cancelable: true }));
  }, [type, code, key]);
  // The problem at start: listening at once.
  await pages.waitFor(page, () => document.getElementById("hotkey").classList.contains("listening"), null,
    "listening at start");
  found.atStart = await button();
  found.atStartFits = await fits();
  found.stepWithProblem = await pressStep();
  found.howto = await page.textContent("#howto");
  found.problem = await page.textContent("#hotkeyProblem");
  // A second load does not start listening again once it has stopped.
  await page.keyboard.press("Escape");
  found.afterEscape = await button();
  await page.evaluate(() => load());
  found.secondLoad = await button();

  await page.click("#hotkey");
  await pages.waitFor(page, () => document.getElementById("hotkey").classList.contains("listening"), null, "listening");
  await page.keyboard.press("Shift");
  found.shiftAlone = await button();
  await page.keyboard.press("KeyA");
  found.keyAlone = await button();
  await page.keyboard.press("F5");
  await pages.waitFor(page, () => document.getElementById("toast").textContent === "Tastenkürzel gespeichert", null,
    "F5 saved");
  found.f5 = await button();
  found.stepWithF5 = await pressStep();
  await pages.step("f5");

  await page.click("#hotkey");
  await pages.waitFor(page, () => document.getElementById("hotkey").classList.contains("listening"), null, "listening");
  for (const key of ["Meta", "Shift", "Alt", "Control"]) await page.keyboard.down(key);
  await page.keyboard.press("KeyD");
  for (const key of ["Control", "Alt", "Shift", "Meta"]) await page.keyboard.up(key);
  await pages.waitFor(page, () => state.settings.hotkey !== "F5", null, "four modifiers saved");
  found.fourModifiers = await page.evaluate(() => state.settings.hotkey);
  await pages.step("four");

  const labelBefore = (await button()).text;
  await page.click("#hotkey");
  await pages.waitFor(page, () => document.getElementById("hotkey").classList.contains("listening"), null, "listening");
  // Super let go before the key is not held any more.
  await modifierKey("keydown", "OSLeft", "Super");
  await modifierKey("keyup", "OSLeft", "Super");
  await page.keyboard.press("KeyA");
  found.superReleased = await button();
  // Alt Gr cannot be part of a shortcut: said so, listening goes on.
  await modifierKey("keydown", "AltRight", "AltGraph");
  await page.keyboard.press("KeyK");
  found.altGraph = await button();
  found.altGraphFits = await fits();
  await modifierKey("keyup", "AltRight", "AltGraph");
  // A key the keyboard does not name (Hyper on many layouts).
  await modifierKey("keydown", "Unidentified", "Unidentified");
  found.unnamedKey = await button();
  // Super, then Shift+K.
  await modifierKey("keydown", "OSLeft", "Super");
  await page.keyboard.press("Shift+KeyK");
  await modifierKey("keyup", "OSLeft", "Super");
  await pages.waitFor(page, (before) => !listening && document.getElementById("hotkey").textContent !== before,
                      labelBefore, "Super+Shift+K saved");
  found.superShiftK = await page.evaluate(() => state.settings.hotkey);
  found.superShiftKLabel = await button();
  await pages.step("super");

  await page.click("#hotkey");
  await pages.waitFor(page, () => document.getElementById("hotkey").classList.contains("listening"), null, "listening");
  await page.keyboard.press("Shift+Escape");
  found.shiftEscape = await button();
  // Leaving the button stops listening too.
  await page.click("#hotkey");
  await pages.waitFor(page, () => document.getElementById("hotkey").classList.contains("listening"), null, "listening");
  await page.focus("#language");
  found.blurred = await button();
  return found;
});
