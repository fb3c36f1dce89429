// What the meetings tab shows, read as the person reads it, and the steps
// the meetings drivers share: opening a meeting, waiting for a toast or a
// redraw.
"use strict";
const { toastOf } = require("./main_page");

// The list with its statuses and the waiting banner's text (null when hidden).
const readList = (page) => page.evaluate(() => ({
  rows: [...document.querySelectorAll("#meetingsList > li")].map((row) => ({
    meta: row.querySelector(".meta span") ? row.querySelector(".meta span").textContent : "",
    status: row.querySelector(".status") ? row.querySelector(".status").textContent : "",
    title: row.querySelector(".meeting-title") ? row.querySelector(".meeting-title").textContent : row.textContent,
  })),
  waiting: document.getElementById("meetingWaiting").hidden ? null : document.getElementById("meetingWaitingText").textContent,
}));

// The detail card: each part of the body as "tag.class: text" (a list's
// items joined by " | "), the speaker rows, the buttons, the sharing box.
const readDetail = (page) => page.evaluate(() => {
  const byId = (id) => document.getElementById(id);
  const texts = (nodes) => [...nodes].map((node) => node.textContent);
  const part = (node) => {
    const name = node.tagName.toLowerCase() + (node.className ? `.${node.className.replace(/ /g, ".")}` : "");
    return `${name}: ${node.tagName === "UL" ? texts(node.children).join(" | ") : node.textContent}`;
  };
  return {
    shown: !byId("meetingDetail").hidden,
    title: byId("mdTitle").textContent,
    meta: byId("mdMeta").textContent,
    template: byId("mdTemplateRow").hidden ? null : byId("mdTemplate").value,
    body: [...byId("mdBody").children].filter((node) => !node.classList.contains("speaker-rows")).map(part),
    speakers: [...document.querySelectorAll("#mdBody .speaker-rows > .row")].map((row) => ({
      name: row.querySelector(".title").textContent,
      under: row.querySelector(".hint").textContent,
      buttons: [...row.querySelectorAll("button")].map((b) => (b.title ? `${b.textContent} (${b.title})` : b.textContent)),
    })),
    actions: texts(document.querySelectorAll("#mdActions button")),
    share: byId("mdShare").hidden ? null : {
      text: byId("mdShareText").hidden ? null : byId("mdShareText").textContent,
      buttons: byId("mdShareButtons").hidden ? [] : texts(byId("mdShareButtons").querySelectorAll("button")),
      form: byId("mdShareForm").hidden ? null : byId("mdShareTo").value,
    },
    // Outside texts never turn into elements.
    markup: document.querySelectorAll("#meetingDetail :is(img, b, i, u, script), #meetingsList :is(img, b, i, u, script)").length,
  };
});

// The toasts that `action` leads to, in order, until `last` shows (or three came).
async function toastsUntil(pages, page, action, last) {
  await page.evaluate(() => {
    window.toastsSeen = [];
    if (window.toastWatch) return;
    const box = document.getElementById("toast");
    window.toastWatch = new MutationObserver(() => { if (box.textContent) window.toastsSeen.push(box.textContent); });
    window.toastWatch.observe(box, { childList: true, characterData: true, subtree: true });
  });
  await action();
  await pages.waitFor(page, (text) => window.toastsSeen.includes(text) || window.toastsSeen.length > 2, last, `toasts up to ${last}`);
  return page.evaluate(() => window.toastsSeen);
}

// Shows the meetings tab and waits for `rows` meetings in the list.
async function showMeetingsTab(pages, page, rows) {
  await page.click('[data-tab="meetings"]');
  await pages.waitFor(page, (n) => document.querySelectorAll("#meetingsList > li.meeting-row").length === n, rows, "meeting list");
}

// Opens the list's row `index` and waits for its detail.
async function openMeeting(pages, page, index) {
  const row = page.locator("#meetingsList > li.meeting-row").nth(index);
  const title = await row.locator(".meeting-title").textContent();
  const started = (await row.locator(".meta span").first().textContent()).split(" · ")[0];
  await row.click();
  await pages.waitFor(page, ([t, s]) => !document.getElementById("meetingDetail").hidden
    && document.getElementById("mdTitle").textContent === t
    && document.getElementById("mdMeta").textContent.startsWith(`${s} · `), [title, started], `detail of row ${index}`);
}

// Runs `action` and waits until the detail card was drawn anew.
async function redrawn(pages, page, action, what) {
  await page.evaluate(() => { for (const node of document.getElementById("mdBody").children) node.dataset.old = "1"; });
  await action();
  await pages.waitFor(page, () => !document.querySelector("#mdBody [data-old]"), null, `redraw after ${what}`);
}

module.exports = { readList, readDetail, toastOf, toastsUntil, showMeetingsTab, openMeeting, redrawn };
