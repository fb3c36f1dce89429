// A meeting's detail over fixture meetings: minutes, speakers and their
// names, transcript, the sending of the minutes, export, rewrite and
// delete. Prints what it found as JSON.
"use strict";
const { runDriver } = require("./program_pages");
const { readDetail, toastOf, toastsUntil, showMeetingsTab, openMeeting, redrawn } = require("./meeting_pages");

const speakerRow = (page, text) => page.locator("#mdBody .speaker-rows > .row").filter({ hasText: text });

runDriver(async (pages) => {
  const { rows } = pages.extra;
  const found = {};
  const page = await pages.openMain();
  await showMeetingsTab(pages, page, rows);

  // The finished meeting with everything; the team's rule reaches its plan.
  await openMeeting(pages, page, 0);
  await pages.waitFor(page, () => document.getElementById("mdShareText").textContent.startsWith("Das Protokoll geht um"),
    null, "sharing status with the team's rule");
  found.full = await readDetail(page);
  found.pwned = await page.evaluate(() => window.pwned === true);
  await pages.shot(page, "meeting-detail-light", { fullPage: true });

  // A suggestion taken, a name changed, the own voice's field left with Escape.
  await redrawn(pages, page, () => speakerRow(page, "Sprecher 2").locator("button", { hasText: "?" }).click(), "suggestion");
  await speakerRow(page, "Sprecher 3").locator("button", { hasText: "Ändern" }).click();
  const field = page.locator("#mdBody input.speaker-name");
  found.renameField = {
    value: await field.inputValue(),
    placeholder: await field.getAttribute("placeholder"),
    options: await page.evaluate(() => [...document.querySelectorAll("#mdAttendees option")].map((o) => o.value)),
  };
  await field.fill("  Carla \t  Neu ");
  await redrawn(pages, page, () => field.press("Enter"), "rename");
  await speakerRow(page, "du, am Mikrofon").locator("button", { hasText: "Benennen" }).click();
  found.ownField = { placeholder: await field.getAttribute("placeholder"), value: await field.inputValue() };
  await field.fill("Jemand");
  await redrawn(pages, page, () => field.press("Escape"), "escape");
  found.named = await readDetail(page);
  await pages.step("renamed");

  // The waiting plan stopped, then the form to the participants.
  found.stopToast = await toastOf(pages, page, () => page.click("#mdShareButtons >> text=Nicht schicken"), "stop");
  await pages.waitFor(page, () => document.getElementById("mdShareText").textContent === "Das Protokoll wurde nicht verschickt.",
    null, "stopped status");
  found.stopped = (await readDetail(page)).share;
  await pages.step("stopped");
  await page.click("#mdShareButtons >> text=An Teilnehmer schicken");
  found.formFocused = await page.evaluate(() => document.activeElement === document.getElementById("mdShareTo"));
  found.formOpened = (await readDetail(page)).share;
  await page.locator("#mdShareTo").press("End");
  await page.keyboard.type(",\n<b>carla@sonnenhof.de</b>");
  // A redraw by the program keeps what was typed.
  await redrawn(pages, page, () => pages.step("changed"), "changed");
  found.afterChanged = (await readDetail(page)).share;
  found.sendToast = await toastOf(pages, page, () => page.click("#mdShareSend"), "send");
  await pages.waitFor(page, () => document.getElementById("mdShareForm").hidden, null, "form closed");
  await pages.step("sent");

  // Export, a rewrite with another template, then a refused one.
  found.exportToast = await toastOf(pages, page, () => page.click("#mdActions >> text=In Downloads sichern"), "export");
  found.rewriteToasts = await toastsUntil(pages, page, () => page.selectOption("#mdTemplate", "kunde"), "Protokoll neu geschrieben");
  await pages.waitFor(page, () => !document.getElementById("mdTemplate").disabled
    && document.getElementById("mdTemplate").value === "kunde", null, "rewritten minutes drawn");
  found.rewritten = await readDetail(page);
  found.refusedToasts = await toastsUntil(pages, page, () => page.selectOption("#mdTemplate", "baustelle"), pages.extra.refusedText);
  await pages.waitFor(page, () => !document.getElementById("mdTemplate").disabled, null, "select enabled after refusal");
  found.afterRefusal = await page.evaluate(() => document.getElementById("mdTemplate").value);

  // Speakers without time, the three lists, a plan sent at once.
  await openMeeting(pages, page, 1);
  found.lists = await readDetail(page);
  found.nowToast = await toastOf(pages, page, () => page.click("#mdShareButtons >> text=Jetzt schicken"), "send now");
  await pages.step("sent-now");

  // One stopped early and still being written; a refused one, deleted.
  await openMeeting(pages, page, 3);
  found.working = await readDetail(page);
  await openMeeting(pages, page, 4);
  found.failed = await readDetail(page);
  await page.click("#mdActions >> text=Löschen");
  found.question = await page.textContent("#askText");
  found.deleteToast = await toastOf(pages, page, () => page.click("#askYes"), "delete");
  await pages.waitFor(page, (n) => document.querySelectorAll("#meetingsList > li.meeting-row").length === n, rows - 1,
    "list without the deleted meeting");
  found.detailAfterDelete = await page.evaluate(() => !document.getElementById("meetingDetail").hidden);

  const dark = await pages.openMain({ colorScheme: "dark" });
  await showMeetingsTab(pages, dark, rows - 1);
  await openMeeting(pages, dark, 0);
  await pages.shot(dark, "meeting-detail-dark", { fullPage: true });
  return found;
});
