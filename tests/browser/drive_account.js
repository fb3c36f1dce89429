// The account tab of the real program: the address and code steps, the
// provider sign-ins with the test playing the browser, sign-out, deletion,
// the offline card and a server without accounts.
"use strict";
const { HOSTILE, mainPage } = require("./main_page");
const { runDriver } = require("./program_pages");

runDriver(async (pages) => {
  const found = {};
  const page = await pages.openMain();
  const { visible, text, waitVisible, toastAfter } = mainPage(pages, page);
  const cards = () => page.evaluate(() =>
    ["accountOffline", "loggedOut", "loggedIn", "teamCard", "danger"].filter((id) => !document.getElementById(id).hidden));

  await page.click('[data-tab="konto"]');
  await waitVisible("loggedOut");
  found.relogin = {
    shown: await visible("reloginBox"),
    text: await text("reloginText"),
    prefilled: await page.inputValue("#email"),
  };
  await pages.shot(page, "konto-abgemeldet", { fullPage: true });

  // A typed address is not replaced by a later draw.
  await page.fill("#email", "neu@beispiel.de");
  await page.click('[data-tab="meetings"]');
  await page.click('[data-tab="konto"]');
  await page.waitForTimeout(300);
  found.typedKept = await page.inputValue("#email");

  found.refusedAddresses = [];
  for (const address of ["anna@beispiel", "anna@sonne@beispiel.de", "anna @beispiel.de", ""]) {
    await page.fill("#email", address);
    found.refusedAddresses.push({ address, toast: await toastAfter(() => page.click("#login")) });
  }
  found.codeRowAfterRefusals = await visible("codeRow");

  await page.fill("#email", "  anna@beispiel.de  ");
  await page.click("#login");
  await waitVisible("codeRow");
  found.codeStep = {
    state: await text("loginState"),
    button: await text("login"),
    buttonPrimary: await page.evaluate(() => document.getElementById("login").classList.contains("primary")),
    providers: await visible("providerRow"),
    focused: await page.evaluate(() => document.activeElement.id),
  };
  await pages.shot(page, "konto-code", { fullPage: true });

  found.refusedCodes = [];
  for (const code of ["12345", "1234567", "12a456"]) {
    await page.fill("#code", code);
    found.refusedCodes.push({ code, toast: await toastAfter(() => page.click("#verify")) });
  }
  await page.fill("#code", "654321");
  await page.click("#verify");
  await pages.waitFor(page, () => document.getElementById("loginState").textContent === "Der Code stimmt nicht.",
    null, "wrong code reported");
  await page.fill("#code", "123 456");
  found.signedInToast = await toastAfter(() => page.press("#code", "Enter"));
  await waitVisible("loggedIn");
  found.signedIn = {
    cards: await cards(),
    email: await text("accountEmail"),
    teamName: await text("teamName"),
    teamText: await text("teamText"),
    teamOpen: await text("teamOpen"),
    codeRow: await visible("codeRow"),
  };
  await pages.shot(page, "konto-angemeldet", { fullPage: true });
  await page.emulateMedia({ colorScheme: "dark" });
  await pages.shot(page, "konto-angemeldet-dunkel", { fullPage: true });
  await page.emulateMedia({ colorScheme: "light" });

  // The team card by role; the test changes the team between draws. Each
  // role has a text of its own: a card drawn again from the account as it
  // was before the change is no answer.
  found.teams = {};
  let before = "";
  for (const role of ["member", "admin", "invited"]) {
    await pages.step(`team-${role}`);
    await page.click('[data-tab="meetings"]');
    await page.evaluate(() => { document.getElementById("teamText").textContent = ""; });
    await page.click('[data-tab="konto"]');
    await pages.waitFor(page, (previous) => {
      const shown = document.getElementById("teamText").textContent;
      return shown !== "" && shown !== previous;
    }, before, `team card as ${role}`);
    before = await text("teamText");
    found.teams[role] = {
      text: await text("teamText"),
      button: await text("teamOpen"),
      primary: await page.evaluate(() => document.getElementById("teamOpen").classList.contains("primary")),
    };
  }

  await page.click("#logout");
  await waitVisible("loggedOut", "signed out");
  found.afterLogout = { cards: await cards(), button: await text("login"), providers: await visible("providerRow") };

  // Google, then Microsoft; Google fails afterwards: the later click keeps its text.
  await page.click("#loginGoogle");
  found.googleState = await text("loginState");
  await pages.step("google-1");
  await page.click("#loginMicrosoft");
  await pages.step("microsoft-1");
  await page.waitForTimeout(700);
  found.afterOlderFailure = await text("loginState");
  found.laterSuccessToast = await toastAfter(() => pages.step("microsoft-1-grant"));
  await waitVisible("loggedIn", "signed in through Microsoft");
  found.providerEmail = await text("accountEmail");

  await page.click("#logout");
  await waitVisible("loggedOut", "signed out again");

  // Google, then Microsoft; Google succeeds afterwards: the person is signed in.
  await page.click("#loginGoogle");
  await pages.step("google-2");
  await page.click("#loginMicrosoft");
  await pages.step("microsoft-2");
  found.olderSuccessToast = await toastAfter(() => pages.step("google-2-grant"));
  await waitVisible("loggedIn", "signed in through the older click");
  await pages.step("microsoft-2-fails");
  await page.waitForTimeout(700);
  found.afterNewerFailure = await cards();

  // Deletion asks first.
  await page.click("#deleteAccount");
  await pages.waitFor(page, () => document.getElementById("ask").open, null, "question open");
  found.deleteQuestion = { text: await text("askText"), confirm: await text("askYes") };
  found.deletedToast = await toastAfter(() => page.click("#askYes"));
  await waitVisible("loggedOut", "signed out after deletion");

  // The server unreachable: only the offline card.
  await pages.step("offline");
  await page.click('[data-tab="meetings"]');
  await page.click('[data-tab="konto"]');
  await waitVisible("accountOffline");
  found.offline = { cards: await cards(), text: await text("accountOfflineText") };
  await pages.shot(page, "konto-offline", { fullPage: true });
  await pages.step("online");
  found.retryToast = await toastAfter(() => page.click("#accountRetry"));
  await waitVisible("loggedOut", "back online");
  found.online = await cards();

  // A server without accounts: neither sign-in nor signed-in card.
  await pages.step("no-accounts");
  await page.click('[data-tab="meetings"]');
  await page.click('[data-tab="konto"]');
  await pages.waitFor(page, () => document.getElementById("loggedOut").hidden, null, "sign-in card hidden");
  found.noAccounts = await cards();

  found.hostile = await page.evaluate((hostile) => ({
    images: document.querySelectorAll("img[src=x]").length,
    hacked: window.hacked === 1,
    relogin: document.getElementById("reloginText").textContent.includes(hostile),
  }), HOSTILE);
  return found;
});
