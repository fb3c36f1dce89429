// The review card's moment and words, as the page's own script decides them:
// node --test tests/browser/review_ask.test.js
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const ReviewAsk = require("../../ui/review-ask.js");

const HOUR = 3600000;
const DAY = 24 * HOUR;
const NOW = Date.UTC(2026, 5, 1, 12, 0, 0);
const OFFER = { url: null };
// Twenty good dictations, the first a week ago, none failed.
const READY = { firstOkAt: NOW - 7 * DAY, ok: 20, lastErrorAt: 0, lastOk: true };

test("due: boundaries of the good moment", () => {
  const cases = [
    { name: "ready", counts: READY, due: true },
    { name: "19 dictations", counts: { ...READY, ok: 19 }, due: false },
    { name: "first one 6 d 23 h ago", counts: { ...READY, firstOkAt: NOW - 7 * DAY + HOUR }, due: false },
    { name: "first one exactly 7 d ago", counts: { ...READY, firstOkAt: NOW - 7 * DAY }, due: true },
    { name: "no first dictation", counts: { ...READY, firstOkAt: 0 }, due: false },
    { name: "last one failed", counts: { ...READY, lastOk: false, lastErrorAt: NOW - 30 * DAY }, due: false },
    { name: "failure 47 h ago", counts: { ...READY, lastErrorAt: NOW - 47 * HOUR }, due: false },
    { name: "failure 49 h ago", counts: { ...READY, lastErrorAt: NOW - 49 * HOUR }, due: true },
    { name: "no offer", counts: READY, offer: undefined, due: false },
    { name: "offer null", counts: READY, offer: null, due: false },
    { name: "offer with a page", counts: READY, offer: { url: "https://bewertung.example/x" }, due: true },
    { name: "no counts", counts: null, due: false },
    { name: "answered with a star", counts: READY, asked: { done: true }, due: false },
    { name: "later, not yet over", counts: READY, asked: { done: false, laterUntil: NOW + 1 }, due: false },
    { name: "later, over", counts: READY, asked: { done: false, laterUntil: NOW }, due: true },
    { name: "unreadable remembered record", counts: READY, asked: { laterUntil: "bald" }, due: true },
  ];
  for (const c of cases) {
    const offer = "offer" in c ? c.offer : OFFER;
    assert.equal(ReviewAsk.due(c.counts, c.asked ?? null, offer, NOW), c.due, c.name);
  }
});

test("later returns after 14 days", () => {
  const asked = ReviewAsk.later(NOW);
  assert.deepEqual(asked, { done: false, laterUntil: NOW + 14 * DAY });
  assert.equal(ReviewAsk.due(READY, asked, OFFER, NOW + 14 * DAY - 1), false);
  assert.equal(ReviewAsk.due(READY, asked, OFFER, NOW + 14 * DAY), true);
});

test("words follow the stars and the public page", () => {
  const cases = [
    { stars: 1, page: true, thanks: "Danke, dass du ehrlich bist.", lead: /besser machen/ },
    { stars: 3, page: false, thanks: "Danke, dass du ehrlich bist.", lead: /besser machen/ },
    { stars: 4, page: true, thanks: "Danke, das freut uns!", lead: /öffentliche Bewertung/ },
    { stars: 5, page: false, thanks: "Danke, das freut uns!", lead: /Mit deiner Erlaubnis/ },
  ];
  for (const c of cases) {
    const said = ReviewAsk.words(c.stars, c.page);
    assert.equal(said.thanks, c.thanks, `${c.stars} stars`);
    assert.match(said.lead, c.lead, `${c.stars} stars`);
    assert.equal(ReviewAsk.happy(c.stars), c.stars >= 4);
  }
});

test("remembered answer: unreadable storage counts as nothing, a failed write is ignored", () => {
  const broken = { getItem() { throw new Error("gesperrt"); }, setItem() { throw new Error("voll"); } };
  assert.equal(ReviewAsk.recall(broken), null);
  assert.doesNotThrow(() => ReviewAsk.remember(broken, { done: true }));

  const stored = new Map();
  const storage = { getItem: (k) => stored.get(k) ?? null, setItem: (k, v) => stored.set(k, v) };
  assert.equal(ReviewAsk.recall(storage), null);
  stored.set(ReviewAsk.STORAGE_KEY, "{kaputt");
  assert.equal(ReviewAsk.recall(storage), null);
  ReviewAsk.remember(storage, { done: true });
  assert.deepEqual(ReviewAsk.recall(storage), { done: true });
  assert.equal(stored.get("voxhafen.reviewAsk"), '{"done":true}');
});
