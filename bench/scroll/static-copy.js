// Puts in place of the live grid a copy of its own markup holding every item at once, drawn
// from a full row of the live grid (every picture of the bench has the same shape, so every
// full row is alike): the same tiles, classes and styles in the same window, with no row
// mounted or measured while it scrolls. Scrolling it tells the cost of drawing our tiles apart
// from the cost of the virtualised grid. The scrolling ancestor is replaced by a copy, so the
// grid's own listeners no longer run. Settles once every picture of the copy has loaded.
(async function staticCopy(thumbs) {
  const grid = document.querySelector(".mgrid");
  let scroller = grid.parentElement;
  while (scroller && !/(auto|scroll|overlay)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
  const rows = [...grid.querySelectorAll(".mrow")];
  const full = rows.reduce((a, b) => (b.children.length > a.children.length ? b : a));
  const perRow = full.children.length;
  const height = parseFloat(full.style.height);
  const gap = parseFloat(getComputedStyle(full).columnGap) || 8;
  const count = Math.ceil(thumbs.length / perRow);
  const copy = scroller.cloneNode(true);
  const copyGrid = copy.querySelector(".mgrid");
  copyGrid.replaceChildren();
  copyGrid.style.height = `${count * (height + gap) - gap}px`;
  for (let r = 0; r < count; r++) {
    const row = full.cloneNode(false);
    row.style.top = `${r * (height + gap)}px`;
    for (let i = r * perRow; i < Math.min(thumbs.length, (r + 1) * perRow); i++) {
      const tile = full.children[0].cloneNode(true);
      tile.dataset.index = String(i);
      tile.querySelector("img").src = thumbs[i];
      row.append(tile);
    }
    copyGrid.append(row);
  }
  scroller.replaceWith(copy);
  copy.scrollTop = 0;
  const imgs = [...copyGrid.querySelectorAll("img")];
  const settled = (img) =>
    img.complete ? null : new Promise((ok) => ["load", "error"].forEach((e) => img.addEventListener(e, ok, { once: true })));
  await Promise.all(imgs.map(settled));
  return imgs.length;
})
