// The meeting card: the team's minutes template, an own choice and the
// team's again, then a meeting started and ended on the simulated sound
// system; last, an older finished meeting without a transcript opened.
// Prints what it found as JSON.
"use strict";
const { runDriver } = require("./program_pages");
const { readDetail, openMeeting } = require("./meeting_pages");

const readCard = (page) => page.evaluate(() => ({
  title: document.getElementById("meetingTitle").textContent,
  hint: document.getElementById("meetingHint").textContent,
  button: document.getElementById("meetingToggle").textContent,
  primary: document.getElementById("meetingToggle").classList.contains("primary"),
  template: document.getElementById("meetingTemplate").value,
  templateHint: document.getElementById("templateHint").textContent,
  statuses: [...document.querySelectorAll("#meetingsList .status")].map((node) => node.textContent),
}));

const TEAM = " So hat es dein Team eingestellt.";
const hintEndsWithTeam = (team) => document.getElementById("templateHint").textContent.endsWith(team);

runDriver(async (pages) => {
  const found = {};
  const page = await pages.openMain();
  await page.click('[data-tab="meetings"]');
  // The account's answer brings the team's template.
  await pages.waitFor(page, hintEndsWithTeam, TEAM, "team template");
  found.start = await readCard(page);

  // An own choice, then the team's one again: stored as none.
  await page.selectOption("#meetingTemplate", "teamrunde");
  await pages.waitFor(page, (team) => !document.getElementById("templateHint").textContent.endsWith(team), TEAM, "own template");
  found.own = await readCard(page);
  await pages.step("own-template");
  await page.selectOption("#meetingTemplate", "kunde");
  await pages.waitFor(page, hintEndsWithTeam, TEAM, "team template again");
  found.teamAgain = await readCard(page);
  await pages.step("team-template");

  await page.click("#meetingToggle");
  await pages.waitFor(page, () => document.getElementById("meetingToggle").textContent === "Beenden"
    && document.querySelector("#meetingsList .status.running"), null, "meeting running");
  found.running = await readCard(page);
  await pages.shot(page, "meetings-running-light");
  await pages.step("running");
  await page.click("#meetingToggle");
  await pages.waitFor(page, () => document.getElementById("meetingToggle").textContent === "Starten"
    && !document.querySelector("#meetingsList .status.running"), null, "meeting ended");
  found.ended = await readCard(page);
  await pages.step("ended");

  await openMeeting(pages, page, 1);
  found.withoutLines = await readDetail(page);
  return found;
});
