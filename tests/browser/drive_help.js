// The review card and the help tab of the real program: when the card
// asks (the test rewrites the dictation counts between draws), the answers
// with 2 and 5 stars, "Später", and the support form.
"use strict";
const { mainPage } = require("./main_page");
const { runDriver } = require("./program_pages");

const DAY = 24 * 3600000;

runDriver(async (pages) => {
  const found = {};
  const page = await pages.openMain();
  const { visible, text, waitVisible } = mainPage(pages, page);
  const disabled = (id) => page.evaluate((i) => document.getElementById(i).disabled, id);
  const redraw = () => page.evaluate(() => load());
  const cardAfter = async (step) => {
    await pages.step(step);
    await page.evaluate(() => invoke("refresh_quota"));
    await redraw();
    return visible("reviewCard");
  };

  // The offer comes with the minutes.
  await page.evaluate(() => invoke("refresh_quota"));
  await redraw();
  found.due = { nineteen: await visible("reviewCard") };
  found.due.sixDays23Hours = await cardAfter("six-days-23-hours");
  found.due.sevenDays = await cardAfter("seven-days");
  await pages.shot(page, "bewertung-frage", { fullPage: true });
  found.due.failed47Hours = await cardAfter("failed-47-hours");
  found.due.failed49Hours = await cardAfter("failed-49-hours");
  found.due.noOffer = await cardAfter("no-offer");
  found.due.offerAgain = await cardAfter("offer-again");

  // "Später": gone until 14 days have passed.
  await page.click("#reviewLater");
  found.later = { hidden: !(await visible("reviewCard")) };
  found.later.stored = await page.evaluate(() => JSON.parse(localStorage.getItem("voxhafen.reviewAsk")));
  await redraw();
  found.later.nextDraw = await visible("reviewCard");
  found.later.days = (found.later.stored.laterUntil - (await page.evaluate(() => Date.now()))) / DAY;
  await page.clock.setSystemTime(found.later.stored.laterUntil);
  await redraw();
  found.later.after14Days = await visible("reviewCard");

  // Two stars: the form opens at once, no consent.
  await page.click('#reviewStarRow [data-stars="2"]');
  found.two = {
    stored: await page.evaluate(() => JSON.parse(localStorage.getItem("voxhafen.reviewAsk"))),
    thanks: await text("reviewThanks"),
    lead: await text("reviewLead"),
    publicButton: await text("reviewPublic"),
    publicPrimary: await page.evaluate(() => document.getElementById("reviewPublic").classList.contains("primary")),
    publicShown: await visible("reviewPublic"),
    form: await visible("reviewForm"),
    consent: await visible("reviewPublishRow"),
    lit: await page.evaluate(() => [...document.querySelectorAll("#reviewStarRow button")].map((b) => b.classList.contains("chosen"))),
    checked: await page.evaluate(() => [...document.querySelectorAll("#reviewStarRow button")].map((b) => b.getAttribute("aria-checked"))),
  };
  await page.fill("#reviewText", " a b \n ");
  found.two.twoLettersDisabled = await disabled("reviewSend");
  await page.fill("#reviewText", "Zu langsam am Morgen.");
  found.two.enabled = !(await disabled("reviewSend"));
  await pages.waitFor(page, () => document.getElementById("reviewEmail").value !== "", null, "address prefilled");
  found.two.prefilled = await page.inputValue("#reviewEmail");
  await redraw();
  found.two.keptThroughDraw = await visible("reviewNext");
  await pages.shot(page, "bewertung-2-sterne", { fullPage: true });
  await page.click("#reviewSend");
  await waitVisible("reviewDone", "review sent");
  found.two.done = await text("reviewDoneText");
  await page.click("#reviewDoneClose");
  await redraw();
  found.two.afterDone = await visible("reviewCard");

  // Five stars, asked again after the stored answer is gone.
  await page.evaluate(() => localStorage.removeItem("voxhafen.reviewAsk"));
  await redraw();
  await page.click('#reviewStarRow [data-stars="5"]');
  found.five = {
    publicButton: await text("reviewPublic"),
    publicPrimary: await page.evaluate(() => document.getElementById("reviewPublic").classList.contains("primary")),
    form: await visible("reviewForm"),
    write: await visible("reviewWrite"),
    lead: await text("reviewLead"),
  };
  await page.click("#reviewWrite");
  found.five.consentText = await text("reviewPublishText");
  found.five.writeAfterOpen = await visible("reviewWrite");
  await page.fill("#reviewText", "Spart mir jeden Tag Zeit.");
  await page.check("#reviewPublish");
  found.five.signShown = await visible("reviewSign");
  found.five.emptyNameDisabled = await disabled("reviewSend");
  await page.uncheck("#reviewPublish");
  found.five.untickedEnabled = !(await disabled("reviewSend"));
  await page.check("#reviewPublish");
  await page.fill("#reviewName", "Anna");
  await page.fill("#reviewRole", "Ärztin");
  found.five.namedEnabled = !(await disabled("reviewSend"));
  await pages.shot(page, "bewertung-5-sterne", { fullPage: true });
  await page.emulateMedia({ colorScheme: "dark" });
  await pages.shot(page, "bewertung-5-sterne-dunkel", { fullPage: true });
  await page.emulateMedia({ colorScheme: "light" });
  await page.click("#reviewSend");
  await waitVisible("reviewDone", "published review sent");
  found.five.done = await text("reviewDoneText");
  await page.click("#reviewDoneClose");

  // Four stars and the public page, then "Nicht mehr fragen".
  await page.evaluate(() => localStorage.removeItem("voxhafen.reviewAsk"));
  await redraw();
  await page.click('#reviewStarRow [data-stars="4"]');
  await page.click("#reviewPublic");
  await waitVisible("reviewDone", "public page opened");
  found.publicPage = await text("reviewDoneText");
  await page.click("#reviewDoneClose");
  await page.evaluate(() => localStorage.removeItem("voxhafen.reviewAsk"));
  await redraw();
  found.never = { shown: await visible("reviewCard") };
  await page.click("#reviewNever");
  found.never.hidden = !(await visible("reviewCard"));
  found.never.stored = await page.evaluate(() => JSON.parse(localStorage.getItem("voxhafen.reviewAsk")));
  await redraw();
  found.never.nextDraw = await visible("reviewCard");

  // The help tab keeps the last tab to return to.
  await page.click('[data-tab="verlauf"]');
  await page.click('[data-tab="hilfe"]');
  await pages.waitFor(page, () => document.getElementById("supportEmail").value !== "", null, "support address prefilled");
  found.help = {
    sendDisabled: await disabled("supportSend"),
    need: await visible("supportNeed"),
    prefilled: await page.inputValue("#supportEmail"),
  };
  await page.click("#openHelp");
  await page.click('#supportCategories [data-category="fehler"]');
  await page.fill("#supportText", "ab ");
  found.help.shortDisabled = await disabled("supportSend");
  await page.fill("#supportText", "Der Export hängt bei langen Meetings.");
  found.help.readyEnabled = !(await disabled("supportSend"));
  found.help.needWhenReady = await visible("supportNeed");
  found.help.chosen = await page.evaluate(() =>
    [...document.querySelectorAll("#supportCategories button")].filter((b) => b.getAttribute("aria-checked") === "true").map((b) => b.dataset.category));
  await pages.shot(page, "hilfe", { fullPage: true });
  await page.emulateMedia({ colorScheme: "dark" });
  await pages.shot(page, "hilfe-dunkel", { fullPage: true });
  await page.emulateMedia({ colorScheme: "light" });

  await pages.step("support-refuses");
  await page.click("#supportSend");
  await waitVisible("supportError", "refusal shown");
  found.help.refusal = await text("supportError");
  await pages.step("support-accepts");
  await page.click("#supportSend");
  await waitVisible("supportDone", "support sent");
  found.help.thanks = await text("supportThanks");
  found.help.mailHint = await visible("supportMailHint");
  await pages.shot(page, "hilfe-gesendet", { fullPage: true });

  // Away and back: an empty form, the address kept.
  await page.click('[data-tab="verlauf"]');
  await page.click('[data-tab="hilfe"]');
  found.help.again = {
    form: await visible("supportForm"),
    done: await visible("supportDone"),
    text: await page.inputValue("#supportText"),
    chosen: await page.evaluate(() => document.querySelectorAll('#supportCategories [aria-checked="true"]').length),
    email: await page.inputValue("#supportEmail"),
    error: await visible("supportError"),
  };
  await page.click('#supportCategories [data-category="wunsch"]');
  await page.fill("#supportText", "Bitte eine Taste zum Pausieren.");
  await page.fill("#supportEmail", "");
  await page.click("#supportSend");
  await waitVisible("supportDone", "second message sent");
  found.help.mailHintWithoutAddress = await visible("supportMailHint");
  await page.click("#supportDoneClose");
  found.help.backTo = await page.evaluate(() => document.querySelector("[data-panel]:not([hidden])").dataset.panel);

  found.hostile = await page.evaluate(() => ({ bold: document.querySelectorAll("#reviewCard b, [data-panel=hilfe] b").length }));
  return found;
});
