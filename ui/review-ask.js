// When the main window may ask for a review, and what it says after the
// stars. Loaded before app.js as the global `ReviewAsk`; node loads the same
// file for its table test.
"use strict";

const ReviewAsk = (() => {
  const HOUR = 3600000;
  const DAY = 24 * HOUR;
  const MIN_DICTATIONS = 20;
  const MIN_DAYS = 7;
  const QUIET_HOURS = 48;
  const LATER_DAYS = 14;
  const STORAGE_KEY = "voxhafen.reviewAsk";

  // counts: the window state's `review`; asked: the remembered answer (or
  // nothing); offer: the server's review offer (absent and null alike mean
  // none); now: ms since the epoch.
  function due(counts, asked, offer, now) {
    if (!offer || !counts) return false;
    if (asked && asked.done === true) return false;
    if (asked && typeof asked.laterUntil === "number" && now < asked.laterUntil) return false;
    if (!(counts.ok >= MIN_DICTATIONS) || !counts.firstOkAt) return false;
    if (now - counts.firstOkAt < MIN_DAYS * DAY) return false;
    if (!counts.lastOk) return false;
    if (counts.lastErrorAt && now - counts.lastErrorAt < QUIET_HOURS * HOUR) return false;
    return true;
  }

  function later(now) {
    return { done: false, laterUntil: now + LATER_DAYS * DAY };
  }

  function happy(stars) {
    return stars >= 4;
  }

  function words(stars, page) {
    if (happy(stars)) {
      return {
        thanks: "Danke, das freut uns!",
        lead: page
          ? "Magst du es weitersagen? Eine öffentliche Bewertung hilft anderen, Plappino zu finden. Oder schreib uns ein paar Sätze für unsere Website."
          : "Magst du uns ein paar Sätze schreiben? Mit deiner Erlaubnis zeigen wir sie auf unserer Website.",
      };
    }
    return { thanks: "Danke, dass du ehrlich bist.", lead: "Was sollen wir besser machen? Wir lesen jede Nachricht." };
  }

  // The remembered answer; storage that cannot be read counts as nothing.
  function recall(storage) {
    try {
      const record = JSON.parse(storage.getItem(STORAGE_KEY));
      return record && typeof record === "object" ? record : null;
    } catch {
      return null;
    }
  }

  // A failed write is ignored: at worst the card asks again.
  function remember(storage, record) {
    try {
      storage.setItem(STORAGE_KEY, JSON.stringify(record));
    } catch {
      // nothing to do
    }
  }

  return Object.freeze({ MIN_DICTATIONS, MIN_DAYS, QUIET_HOURS, LATER_DAYS, STORAGE_KEY, due, later, happy, words, recall, remember });
})();

if (typeof module !== "undefined") module.exports = ReviewAsk;
