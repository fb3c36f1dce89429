// The team archive card of the real program: a member's and a manager's
// view, switching the archive on with the recovery key shown once, pairing,
// the switches, the Slack addresses, forgetting and joining again.
"use strict";
const { mainPage } = require("./main_page");
const { STATE_LIMIT_MS } = require("./chromium");
const { runDriver } = require("./program_pages");

runDriver(async (pages) => {
  const found = {};
  const page = await pages.openMain();
  const { visible, text, waitVisible, toastAfter } = mainPage(pages, page);
  const parts = () => page.evaluate(() =>
    ["teamArchive", "taOff", "taJoin", "taSecret", "taOn", "taTeamSlackRow"].filter((id) => document.getElementById(id).checkVisibility()));
  const view = () => page.evaluate(() => invoke("team_archive_state"));
  const viewUntil = async (holds, what) => {
    const until = Date.now() + STATE_LIMIT_MS;
    for (;;) {
      const answer = await view();
      if (holds(answer)) return answer;
      if (Date.now() > until) throw new Error(`waited for "archive state: ${what}"`);
      await page.waitForTimeout(100);
    }
  };
  // The card is drawn again when the meetings tab is shown.
  const reopen = async () => {
    await page.click('[data-tab="einstellungen"]');
    await page.evaluate(() => { document.getElementById("taText").textContent = ""; });
    await page.click('[data-tab="meetings"]');
    await pages.waitFor(page, () => document.getElementById("taText").textContent !== "", null, "card drawn");
  };
  const answerAsk = async (label) => {
    await pages.waitFor(page, () => document.getElementById("ask").open, null, "question open");
    const question = { text: await text("askText"), confirm: await text("askYes") };
    await page.click(label === false ? "#askNo" : "#askYes");
    return question;
  };

  // A member of a team whose archive is off.
  await page.click('[data-tab="meetings"]');
  await waitVisible("teamArchive");
  found.member = { parts: await parts(), text: await text("taText") };

  await pages.step("manager");
  await reopen();
  found.manager = { parts: await parts(), text: await text("taText") };
  await pages.shot(page, "archiv-aus", { fullPage: true });

  await page.click("#taEnable");
  const declined = await answerAsk(false);
  found.enableQuestion = declined;
  found.afterDecline = await parts();
  await page.click("#taEnable");
  await answerAsk(true);
  await waitVisible("taOn", "joined after switching on");
  found.enabled = {
    parts: await parts(),
    title: await text("taSecretTitle"),
    key: await text("taSecretValue"),
    hint: await text("taSecretHint"),
    text: await text("taText"),
    slackPlaceholder: await page.getAttribute("#taSlack", "placeholder"),
  };
  await pages.shot(page, "archiv-schluessel", { fullPage: true });
  await page.emulateMedia({ colorScheme: "dark" });
  await pages.shot(page, "archiv-schluessel-dunkel", { fullPage: true });
  await page.emulateMedia({ colorScheme: "light" });

  // The key stays through redraws and is stored nowhere.
  await reopen();
  await page.evaluate(() => load());
  found.keptKey = await text("taSecretValue");
  found.keptShown = await visible("taSecret");
  found.storage = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
  found.copied = await toastAfter(() => page.click("#taCopy"));
  await pages.step("copied");

  await page.click("#taPair");
  await pages.waitFor(page, () => document.getElementById("taSecretTitle").textContent === "Code zum Koppeln", null, "pairing code");
  found.pairing = { code: await text("taSecretValue"), hint: await text("taSecretHint") };

  // The switches.
  await page.uncheck("#taShare");
  await viewUntil((v) => v.shareMeetings === false, "sharing off");
  await page.check("#taDictations");
  await viewUntil((v) => v.dictations === true, "dictations on");
  await page.check("#taMail");
  found.switches = await viewUntil((v) => v.server.mail === true, "mail on");

  // This computer's Slack address, and the team's.
  await page.fill("#taSlack", "https://example.com/hook");
  found.slackRefused = { toast: await toastAfter(() => page.click("#taSlackSave")), kept: await page.inputValue("#taSlack") };
  await page.fill("#taSlack", "https://hooks.slack.com/services/T0/B0/geheim");
  found.slackSaved = { toast: await toastAfter(() => page.click("#taSlackSave")) };
  await pages.waitFor(page, () => document.getElementById("taSlack").placeholder.startsWith("Eingetragen"), null, "slack placeholder");
  found.slackSaved.input = await page.inputValue("#taSlack");
  found.slackSaved.placeholder = await page.getAttribute("#taSlack", "placeholder");
  await page.fill("#taSlack", "   ");
  found.slackOff = { toast: await toastAfter(() => page.click("#taSlackSave")) };
  await pages.waitFor(page, () => !document.getElementById("taSlack").placeholder.startsWith("Eingetragen"), null, "slack off");
  found.slackOff.placeholder = await page.getAttribute("#taSlack", "placeholder");
  await page.fill("#taTeamSlack", " https://hooks.slack.com/services/T1/B1/team ");
  found.teamSlack = { toast: await toastAfter(() => page.click("#taTeamSlackSave")) };
  await pages.waitFor(page, () => document.getElementById("taTeamSlackState").textContent !== "", null, "team slack state");
  found.teamSlack.state = await text("taTeamSlackState");
  found.teamSlack.input = await page.inputValue("#taTeamSlack");
  await pages.shot(page, "archiv-an", { fullPage: true });

  // Forgetting shows the join part again; the recovery key joins.
  await page.click("#taForget");
  found.forgetQuestion = await answerAsk(true);
  await waitVisible("taJoin", "join part after forgetting");
  found.forgotten = { parts: await parts(), text: await text("taText") };
  await pages.shot(page, "archiv-koppeln", { fullPage: true });
  await page.fill("#taCode", "ABCD EFGH");
  found.wrongCode = { toast: await toastAfter(() => page.click("#taJoinButton")), kept: await page.inputValue("#taCode") };
  await page.fill("#taCode", found.keptKey.toLowerCase());
  found.joined = { toast: await toastAfter(() => page.press("#taCode", "Enter")) };
  await waitVisible("taOn", "joined with the recovery key");
  found.joined.input = await page.inputValue("#taCode");
  found.joined.parts = await parts();

  // A member of a team whose archive is on: no team Slack row.
  await pages.step("member-again");
  await reopen();
  found.memberOn = await parts();

  await pages.step("no-team");
  await page.click('[data-tab="einstellungen"]');
  await page.click('[data-tab="meetings"]');
  await pages.waitFor(page, () => document.getElementById("teamArchive").hidden, null, "card hidden without a team");
  found.noTeam = await parts();

  found.hostile = await page.evaluate(() => ({
    images: document.querySelectorAll("img[src=x]").length,
    hacked: window.hacked === 1,
  }));
  return found;
});
