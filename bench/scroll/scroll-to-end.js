// The scroll both the browser case and the real-window bench measure, as one
// function expression the page runs: from rest, the grid's scrolling ancestor
// is moved two views an animation frame until it is at the end and, where
// `last` names an element, until that element is drawn (a paged grid grows as
// it goes). Answers every frame interval in ms and the most grid rows the
// document held at once.
(async function scrollToEnd(last) {
  const grid = document.querySelector(".mgrid");
  let scroller = grid.parentElement;
  while (scroller && !/(auto|scroll|overlay)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
  scroller = scroller || document.scrollingElement;
  for (let i = 0; i < 30; i++) await new Promise(requestAnimationFrame);
  const gaps = [];
  let maxRows = 0;
  let t = performance.now();
  const deadline = t + 300000; // only a guard against a hang
  for (;;) {
    await new Promise(requestAnimationFrame);
    const now = performance.now();
    gaps.push(now - t);
    t = now;
    maxRows = Math.max(maxRows, document.querySelectorAll(".mrow").length);
    const atEnd = scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 2;
    if ((atEnd && (!last || document.querySelector(last))) || now > deadline) break;
    scroller.scrollTop += scroller.clientHeight * 2;
  }
  gaps.shift();
  return { gaps, maxRows };
})
