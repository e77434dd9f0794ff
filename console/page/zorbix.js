// The live page: the map the program draws, inlined so that it can be panned, zoomed and
// searched, kept current through the program's event stream, and asked the questions the
// program answers at /query.
"use strict";

const PortTypes = ["HFS", "Equip", "Org", "Ore", "Other"];
const SvgNamespace = "http://www.w3.org/2000/svg";
// The narrowest view a centred sector is shown in, in map units: the map window's width.
const ReadableWidth = 640;

const state = {
  svg: null, // the map shown
  whole: null, // the view box of the whole picture
  view: null, // the part shown, in map units
  version: 0, // of the map shown
  wanted: 0, // the latest version the program has told of
  loading: false,
  panelsStale: true, // what the panels show may have changed (at first, nothing is shown)
  current: 1, // the player's sector
  selected: 0,
  panelSector: 0, // the sector the panel's answers are of
  moved: false, // the player has moved the view: it no longer follows
  events: null,
  lost: false, // the event stream broke: what it told may have been missed
  drag: null,
};

function $(id) {
  return document.getElementById(id);
}

function say(text, problem) {
  const status = $("status");
  status.textContent = text;
  status.classList.toggle("problem", Boolean(problem));
}

// Questions -----------------------------------------------------------------------------

async function ask(query) {
  const answer = await fetch("/query?" + query, { cache: "no-store" });
  if (!answer.ok) {
    throw new Error("the question " + query + " was answered with status " + answer.status);
  }
  return answer.json();
}

function sectorLink(sector) {
  const link = document.createElement("a");
  link.href = "#sector-" + sector;
  link.textContent = String(sector);
  link.dataset.sector = String(sector);
  return link;
}

function pathItem(container, path) {
  path.forEach((sector, i) => {
    if (i > 0) {
      container.append(" \u2192 ");
    }
    container.append(sectorLink(sector));
  });
}

function jumps(count) {
  return count === 1 ? "1 jump" : count + " jumps";
}

function fromSector() {
  const choice = document.querySelector("input[name=from]:checked");
  return choice && choice.value === "selected" && state.selected ? state.selected : state.current;
}

async function showSelected() {
  const sector = state.selected;
  $("selected-none").hidden = sector !== 0;
  $("selected-title").textContent = sector ? "Sector " + sector : "Sector";
  const report = $("selected-report");
  const nearest = $("selected-nearest");
  const path = $("selected-path");
  if (!sector) {
    report.textContent = "";
    nearest.replaceChildren();
    path.replaceChildren();
    return;
  }
  if (sector !== state.panelSector) {
    // What was shown of another sector goes at once; the same one keeps its lines until
    // the new answers come.
    state.panelSector = sector;
    nearest.replaceChildren();
    path.replaceChildren();
  }
  const title = state.svg && state.svg.querySelector("#sector-" + sector + " > title");
  report.textContent = title ? title.textContent : "Not on the map.";
  try {
    const answers = await Promise.all(
      PortTypes.map((type) => ask("nearest=" + type + "&from=" + sector + "&limit=1")));
    if (sector !== state.selected) {
      return;
    }
    const items = answers.map((answer, i) => {
      const item = document.createElement("li");
      item.append(PortTypes[i] + ": ");
      const result = answer.results[0];
      if (result) {
        item.append(sectorLink(result.sector), ", " + jumps(result.jumps) + " (");
        pathItem(item, result.path);
        item.append(")");
      } else {
        item.append("none in reach");
      }
      return item;
    });
    nearest.replaceChildren(...items);
    const route = await ask("path=" + state.current + "," + sector);
    if (sector !== state.selected) {
      return;
    }
    path.replaceChildren();
    const found = route.results[0];
    if (found) {
      path.append(jumps(found.jumps) + ": ");
      pathItem(path, found.path);
    } else {
      path.append("No known path from sector " + state.current + ".");
    }
  } catch (error) {
    say("Could not ask: " + error.message, true);
  }
}

async function showRoutes() {
  const from = fromSector();
  const first = $("routes-first").value;
  const second = $("routes-second").value;
  const within = $("routes-within").value;
  let query = "routes=" + first + "," + second + "&from=" + from;
  if (within) {
    query += "&within=" + within;
  }
  try {
    const answer = await ask(query);
    const items = answer.results.slice(0, 20).map((pair) => {
      const item = document.createElement("li");
      item.append(sectorLink(pair.from), pair.twoWay ? " \u2194 " : " \u2192 ", sectorLink(pair.to));
      item.append(pair.jumps === null ? "" : ", " + jumps(pair.jumps));
      return item;
    });
    if (answer.total > items.length) {
      const more = document.createElement("li");
      more.className = "more";
      more.textContent = answer.total - items.length + " more";
      items.push(more);
    }
    if (items.length === 0) {
      const none = document.createElement("li");
      none.textContent = "No such pair in reach.";
      items.push(none);
    }
    $("routes-list").replaceChildren(...items);
  } catch (error) {
    say("Could not ask: " + error.message, true);
  }
}

async function showUnexplored() {
  try {
    const answer = await ask("unexplored&from=" + fromSector() + "&limit=10");
    const items = answer.results.map((result) => {
      const item = document.createElement("li");
      item.append(sectorLink(result.sector), ", " + jumps(result.jumps) + " (");
      pathItem(item, result.path);
      item.append(")");
      return item;
    });
    if (items.length === 0) {
      const none = document.createElement("li");
      none.textContent = "Nothing unexplored in reach.";
      items.push(none);
    }
    $("unexplored-list").replaceChildren(...items);
  } catch (error) {
    say("Could not ask: " + error.message, true);
  }
}

function showPanels() {
  for (const place of document.querySelectorAll(".from-sector")) {
    place.textContent = "sector " + fromSector();
  }
  showSelected();
  showRoutes();
  showUnexplored();
}

// The view ------------------------------------------------------------------------------

function setView(view) {
  state.view = view;
  if (state.svg) {
    state.svg.setAttribute("viewBox", [view.x, view.y, view.w, view.h].join(" "));
  }
}

// The view of the same centre and width with the shape of the window.
function shaped(view) {
  const box = $("map").getBoundingClientRect();
  const aspect = box.width > 0 && box.height > 0 ? box.height / box.width : 1;
  const h = view.w * aspect;
  return { x: view.x, y: view.y + (view.h - h) / 2, w: view.w, h: h };
}

function fit() {
  if (!state.whole) {
    return;
  }
  const box = $("map").getBoundingClientRect();
  const whole = state.whole;
  // The whole picture in the window, the rest filled around it.
  const scale = Math.max(whole.w / Math.max(box.width, 1), whole.h / Math.max(box.height, 1));
  const w = box.width * scale;
  const h = box.height * scale;
  setView({ x: whole.x - (w - whole.w) / 2, y: whole.y - (h - whole.h) / 2, w: w, h: h });
}

function zoom(factor, atX, atY) {
  const v = state.view;
  if (!v) {
    return;
  }
  const x = atX === undefined ? v.x + v.w / 2 : atX;
  const y = atY === undefined ? v.y + v.h / 2 : atY;
  const w = Math.min(Math.max(v.w * factor, 40), 40 * Math.max(state.whole.w, state.whole.h));
  const f = w / v.w;
  setView({ x: x - (x - v.x) * f, y: y - (y - v.y) * f, w: w, h: v.h * f });
}

// The point of the map under a point of the window.
function mapPoint(clientX, clientY) {
  const box = state.svg.getBoundingClientRect();
  const v = state.view;
  return { x: v.x + ((clientX - box.left) / box.width) * v.w, y: v.y + ((clientY - box.top) / box.height) * v.h };
}

function sectorBox(sector) {
  const group = state.svg && state.svg.getElementById("sector-" + sector);
  const box = group && group.querySelector("polygon");
  return box ? box.getBBox() : null;
}

function centreOn(sector) {
  const box = sectorBox(sector);
  if (!box) {
    return false;
  }
  const w = Math.min(state.view.w, ReadableWidth);
  const h = state.view.h * (w / state.view.w);
  setView({ x: box.x + box.width / 2 - w / 2, y: box.y + box.height / 2 - h / 2, w: w, h: h });
  return true;
}

// The player's sector stays in view while the player has not moved the view.
function keepCurrentInView() {
  if (state.moved) {
    return;
  }
  const box = sectorBox(state.current);
  const v = state.view;
  if (!box || !v) {
    return;
  }
  const margin = v.w / 10;
  const inside = box.x > v.x + margin && box.x + box.width < v.x + v.w - margin &&
    box.y > v.y + margin && box.y + box.height < v.y + v.h - margin;
  if (!inside) {
    setView({ x: box.x + box.width / 2 - v.w / 2, y: box.y + box.height / 2 - v.h / 2, w: v.w, h: v.h });
  }
}

function markSelected() {
  if (!state.svg) {
    return;
  }
  for (const old of state.svg.querySelectorAll(".selected")) {
    old.classList.remove("selected");
  }
  const group = state.selected && state.svg.getElementById("sector-" + state.selected);
  if (group) {
    group.classList.add("selected");
  }
}

function select(sector) {
  state.selected = sector;
  markSelected();
  showPanels();
}

// The map ---------------------------------------------------------------------------------

function sectorOf(element) {
  const group = element && element.closest && element.closest("g[id^='sector-']");
  return group ? Number(group.id.slice("sector-".length)) : 0;
}

// The map shown is brought to a new one in place: only what differs is replaced, so that the
// browser lays out and draws again only that, and the page keeps its view.
function sameAttributes(a, b) {
  if (a.attributes.length !== b.attributes.length) {
    return false;
  }
  for (const attribute of a.attributes) {
    if (b.getAttribute(attribute.name) !== attribute.value) {
      return false;
    }
  }
  return true;
}

// An element is known by its id, or by its kind and its place among those without one.
function keyOf(element, counts) {
  if (element.id) {
    return "#" + element.id;
  }
  const count = counts.get(element.tagName) || 0;
  counts.set(element.tagName, count + 1);
  return element.tagName + " " + count;
}

function bringUpToDate(old, fresh) {
  if (old.isEqualNode(fresh)) {
    return;
  }
  if (old.tagName !== fresh.tagName || !sameAttributes(old, fresh) ||
      old.childElementCount === 0 || fresh.childElementCount === 0) {
    old.replaceWith(document.adoptNode(fresh));
    return;
  }
  bringChildrenUpToDate(old, fresh);
}

function bringChildrenUpToDate(old, fresh) {
  const kept = new Map();
  const oldCounts = new Map();
  for (const child of [...old.children]) {
    kept.set(keyOf(child, oldCounts), child);
  }
  const freshCounts = new Map();
  let cursor = old.firstElementChild;
  for (const child of [...fresh.children]) {
    const key = keyOf(child, freshCounts);
    const match = kept.get(key);
    if (!match) {
      old.insertBefore(document.adoptNode(child), cursor);
      continue;
    }
    kept.delete(key);
    if (match === cursor) {
      cursor = cursor.nextElementSibling;
    } else {
      old.insertBefore(match, cursor);
    }
    bringUpToDate(match, child);
  }
  for (const rest of kept.values()) {
    rest.remove();
  }
}

async function loadMap() {
  if (state.loading) {
    return;
  }
  state.loading = true;
  try {
    while (state.version !== state.wanted || !state.svg) {
      const answer = await fetch("/map.svg", { cache: "no-store" });
      if (!answer.ok) {
        throw new Error("the map was answered with status " + answer.status);
      }
      // The version the map shows, whatever the stream has told so far.
      const version = Number((answer.headers.get("ETag") || "0").replace(/"/g, ""));
      state.wanted = Math.max(state.wanted, version);
      const text = await answer.text();
      // Read as the page's own markup reads an inline picture, in an inert template: the
      // HTML parser takes half the time of the XML one, and the program's picture, escaped
      // for XML, holds nothing that the two read differently.
      const template = document.createElement("template");
      template.innerHTML = text;
      const parsed = template.content.querySelector("svg");
      if (!parsed || parsed.namespaceURI !== SvgNamespace) {
        throw new Error("the map is not a picture");
      }
      const first = state.svg === null;
      const whole = parsed.viewBox.baseVal;
      state.whole = { x: whole.x, y: whole.y, w: whole.width, h: whole.height };
      if (first) {
        const svg = document.adoptNode(parsed);
        svg.removeAttribute("width");
        svg.removeAttribute("height");
        svg.setAttribute("preserveAspectRatio", "none");
        $("map").append(svg);
        state.svg = svg;
      } else {
        bringChildrenUpToDate(state.svg, parsed);
      }
      if (first) {
        fit();
      } else {
        setView(state.view);
      }
      showLegend();
      state.version = version;
      markSelected();
      keepCurrentInView();
      if (state.panelsStale) {
        state.panelsStale = false;
        showPanels();
      }
      document.documentElement.dataset.version = String(state.version);
    }
  } catch (error) {
    say("Could not load the map: " + error.message, true);
  } finally {
    state.loading = false;
  }
}

function showLegend() {
  const legend = state.svg.querySelector("#legend");
  const place = $("legend-picture");
  if (!legend) {
    place.textContent = "The map shows no legend.";
    return;
  }
  const box = legend.getBBox();
  const picture = document.createElementNS(SvgNamespace, "svg");
  picture.setAttribute("viewBox", [box.x - 2, box.y - 2, box.width + 4, box.height + 4].join(" "));
  const copy = legend.cloneNode(true);
  copy.removeAttribute("id");
  picture.append(copy);
  place.replaceChildren(picture);
}

// Live ----------------------------------------------------------------------------------

function listen() {
  const events = new EventSource("/events");
  state.events = events;
  events.onopen = () => say("Live");
  events.onmessage = (message) => {
    const news = JSON.parse(message.data);
    const moved = news.current !== state.current;
    state.current = news.current;
    if (state.lost) {
      // Whatever happened meanwhile, even a new run of the program that counts its
      // versions anew, the map is taken again.
      state.lost = false;
      state.wanted = news.version;
      state.version = -1;
      state.panelsStale = true;
    }
    state.wanted = Math.max(state.wanted, news.version);
    state.panelsStale = state.panelsStale || news.changed.length > 0 || moved;
    say("Live: sector " + state.current);
    if (state.version !== state.wanted) {
      loadMap();
    } else if (state.panelsStale && state.svg && !state.loading) {
      // The map shown is current, but the player is not where the panels count from: the
      // stream's first event may come after the first map.
      state.panelsStale = false;
      showPanels();
      keepCurrentInView();
    }
  };
  events.onerror = () => {
    state.lost = true;
    say("The connection to Zorbix is lost; trying again\u2026", true);
    if (events.readyState === EventSource.CLOSED) {
      setTimeout(listen, 1000);
    }
  };
}

// The player's hands --------------------------------------------------------------------

function onPointerDown(event) {
  if (!state.svg || event.button !== 0) {
    return;
  }
  state.drag = { x: event.clientX, y: event.clientY, view: state.view, moved: false };
  $("map").setPointerCapture(event.pointerId);
}

function onPointerMove(event) {
  const drag = state.drag;
  if (drag) {
    const dx = event.clientX - drag.x;
    const dy = event.clientY - drag.y;
    if (!drag.moved && Math.hypot(dx, dy) < 4) {
      return;
    }
    drag.moved = true;
    state.moved = true;
    const box = state.svg.getBoundingClientRect();
    const v = drag.view;
    setView({ x: v.x - (dx * v.w) / box.width, y: v.y - (dy * v.h) / box.height, w: v.w, h: v.h });
    return;
  }
  const sector = sectorOf(event.target);
  const title = sector && state.svg.querySelector("#sector-" + sector + " > title");
  $("hover").textContent = title ? title.textContent.split("\n")[0] : "";
}

function onPointerUp(event) {
  const drag = state.drag;
  state.drag = null;
  if (drag && !drag.moved) {
    const sector = sectorOf(document.elementFromPoint(event.clientX, event.clientY));
    if (sector) {
      select(sector);
    }
  }
}

function onWheel(event) {
  if (!state.svg) {
    return;
  }
  event.preventDefault();
  state.moved = true;
  const at = mapPoint(event.clientX, event.clientY);
  zoom(Math.pow(1.0015, event.deltaY), at.x, at.y);
}

async function find(text) {
  const wanted = text.trim();
  if (!wanted) {
    return;
  }
  let sector = 0;
  if (/^\d+$/.test(wanted)) {
    sector = Number(wanted);
  } else {
    try {
      const answer = await ask("find=" + encodeURIComponent(wanted));
      sector = answer.results.length > 0 ? answer.results[0].sector : 0;
      if (answer.total > 1) {
        say(answer.total + " sectors hold \u201c" + wanted + "\u201d; showing sector " + sector);
      }
    } catch (error) {
      say("Could not ask: " + error.message, true);
      return;
    }
  }
  if (!sector) {
    say("No port or planet holds \u201c" + wanted + "\u201d", true);
    return;
  }
  if (!centreOn(sector)) {
    say("Sector " + sector + " is not on the map", true);
    return;
  }
  state.moved = true;
  select(sector);
}

function start() {
  const map = $("map");
  map.addEventListener("pointerdown", onPointerDown);
  map.addEventListener("pointermove", onPointerMove);
  map.addEventListener("pointerup", onPointerUp);
  map.addEventListener("pointercancel", () => {
    state.drag = null;
  });
  map.addEventListener("wheel", onWheel, { passive: false });
  $("zoom-in").addEventListener("click", () => {
    state.moved = true;
    zoom(1 / 1.5);
  });
  $("zoom-out").addEventListener("click", () => {
    state.moved = true;
    zoom(1.5);
  });
  $("fit").addEventListener("click", fit);
  $("follow").addEventListener("click", () => {
    state.moved = false;
    centreOn(state.current);
  });
  $("search-form").addEventListener("submit", (event) => {
    event.preventDefault();
    find($("search").value);
  });
  for (const select of [$("routes-first"), $("routes-second")]) {
    select.append(...PortTypes.map((type) => new Option(type, type)));
  }
  $("routes-second").value = "Org";
  $("routes-first").value = "Equip";
  $("routes-form").addEventListener("submit", (event) => {
    event.preventDefault();
    showRoutes();
  });
  for (const choice of document.querySelectorAll("input[name=from]")) {
    choice.addEventListener("change", showPanels);
  }
  $("panel").addEventListener("click", (event) => {
    const link = event.target.closest("a[data-sector]");
    if (link) {
      event.preventDefault();
      const sector = Number(link.dataset.sector);
      state.moved = true;
      centreOn(sector);
      select(sector);
    }
  });
  window.addEventListener("resize", () => {
    if (state.view) {
      setView(shaped(state.view));
    }
  });
  say("Loading the map\u2026");
  loadMap();
  listen();
}

document.addEventListener("DOMContentLoaded", start);
