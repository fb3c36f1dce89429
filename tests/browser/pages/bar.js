// Test page of the recording bar: shows the last bar state it hears of.
window.results = { states: [] };
listen("overlay", (e) => {
  window.results.states.push(e.payload);
  document.getElementById("state").textContent = e.payload.label;
});
