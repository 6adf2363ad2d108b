/* Korvex Brevlet script library.
 *
 * A Brevlet is one call of a function of this file in an event attribute of an element, for
 * example onclick="kvscrAlert('logo', 'Hello')". The first argument names the object the action
 * works on: the id (or name) of an element of the page. For the window actions it names a window:
 * "" or "window" is the page's own window, "opener" the window that opened it, and any other text
 * a window opened by kvscrOpenNew under that name.
 */

var kvscrWindows = {};

function kvscrObject(object) {
  if (object && typeof object === "object") return object;
  var found = document.getElementById(object);
  if (!found && document.getElementsByName) {
    var named = document.getElementsByName(object);
    if (named.length) found = named[0];
  }
  if (!found && document.images && document.images[object]) found = document.images[object];
  return found;
}

function kvscrWindow(object) {
  if (!object || object === "window" || object === "self") return window;
  if (object === "opener") return window.opener || window;
  if (kvscrWindows[object] && !kvscrWindows[object].closed) return kvscrWindows[object];
  return window;
}

function kvscrPixels(value) {
  var n = parseInt(value, 10);
  return isNaN(n) ? 0 : n;
}

function kvscrStyle(object) {
  var element = kvscrObject(object);
  return element ? element.style : null;
}

/* Object */
function kvscrHideObject(object) { var s = kvscrStyle(object); if (s) s.visibility = "hidden"; }
function kvscrShowObject(object) { var s = kvscrStyle(object); if (s) s.visibility = "visible"; }
function kvscrZIndex(object) {
  var element = kvscrObject(object);
  if (!element) return 0;
  var z = parseInt(element.style.zIndex || window.getComputedStyle(element).zIndex, 10);
  return isNaN(z) ? 0 : z;
}
function kvscrSetZOrder(object, z) {
  var s = kvscrStyle(object);
  if (!s) return;
  if (!s.position || s.position === "static") s.position = "relative";
  s.zIndex = String(z);
}
function kvscrBringForward(object) { kvscrSetZOrder(object, kvscrZIndex(object) + 1); }
function kvscrSendBackward(object) { kvscrSetZOrder(object, kvscrZIndex(object) - 1); }
function kvscrAllZ() {
  var all = document.getElementsByTagName("*"), high = 0, low = 0;
  for (var i = 0; i < all.length; i++) {
    var z = parseInt(all[i].style.zIndex, 10);
    if (!isNaN(z)) { if (z > high) high = z; if (z < low) low = z; }
  }
  return { high: high, low: low };
}
function kvscrBringToFront(object) { kvscrSetZOrder(object, kvscrAllZ().high + 1); }
function kvscrSendToBack(object) { kvscrSetZOrder(object, kvscrAllZ().low - 1); }
function kvscrSetImage(object, image) { var e = kvscrObject(object); if (e) e.src = image; }
function kvscrUseImage(object, image) {
  var e = kvscrObject(object), from = kvscrObject(image);
  if (e) e.src = from && from.src ? from.src : image;
}

/* Motion */
function kvscrMoveTo(object, x, y) {
  var s = kvscrStyle(object);
  if (!s) return;
  if (!s.position || s.position === "static") s.position = "absolute";
  s.left = kvscrPixels(x) + "px";
  s.top = kvscrPixels(y) + "px";
}
function kvscrMoveBy(object, x, y) {
  var e = kvscrObject(object);
  if (!e) return;
  kvscrMoveTo(object, e.offsetLeft + kvscrPixels(x), e.offsetTop + kvscrPixels(y));
}
function kvscrFly(object, startX, stopX, startY, stopY) {
  var steps = 20, step = 0;
  var x0 = kvscrPixels(startX), x1 = kvscrPixels(stopX), y0 = kvscrPixels(startY), y1 = kvscrPixels(stopY);
  kvscrMoveTo(object, x0, y0);
  var timer = window.setInterval(function () {
    step++;
    kvscrMoveTo(object, x0 + (x1 - x0) * step / steps, y0 + (y1 - y0) * step / steps);
    if (step >= steps) window.clearInterval(timer);
  }, 25);
}

/* Drag */
var kvscrDragged = null, kvscrDragDX = 0, kvscrDragDY = 0;
function kvscrDragMove(event) {
  if (kvscrDragged) kvscrMoveTo(kvscrDragged, event.clientX - kvscrDragDX, event.clientY - kvscrDragDY);
}
function kvscrBeginDrag(object) {
  var e = kvscrObject(object);
  if (!e) return;
  kvscrDragged = e;
  var event = window.event;
  kvscrDragDX = event ? event.clientX - e.offsetLeft : 0;
  kvscrDragDY = event ? event.clientY - e.offsetTop : 0;
  document.addEventListener("mousemove", kvscrDragMove);
}
function kvscrEndDrag(object) {
  kvscrDragged = null;
  document.removeEventListener("mousemove", kvscrDragMove);
}

/* Get Property */
function kvscrGetTop(object) { var e = kvscrObject(object); return e ? e.offsetTop : 0; }
function kvscrGetLeft(object) { var e = kvscrObject(object); return e ? e.offsetLeft : 0; }
function kvscrGetPosition(object) { return [kvscrGetTop(object), kvscrGetLeft(object)]; }
function kvscrGetZOrder(object) { return kvscrZIndex(object); }
function kvscrClip(object) {
  var e = kvscrObject(object);
  var m = e && /rect\(\s*([-\d.]+)\D+([-\d.]+)\D+([-\d.]+)\D+([-\d.]+)/.exec(e.style.clip || "");
  return m ? { top: +m[1], right: +m[2], bottom: +m[3], left: +m[4] }
           : { top: 0, right: e ? e.offsetWidth : 0, bottom: e ? e.offsetHeight : 0, left: 0 };
}
function kvscrSetClip(object, clip) {
  var s = kvscrStyle(object);
  if (!s) return;
  if (!s.position || s.position === "static") s.position = "absolute";
  s.clip = "rect(" + clip.top + "px, " + clip.right + "px, " + clip.bottom + "px, " + clip.left + "px)";
}
function kvscrGetClipTop(object) { return kvscrClip(object).top; }
function kvscrGetClipBottom(object) { return kvscrClip(object).bottom; }
function kvscrGetClipLeft(object) { return kvscrClip(object).left; }
function kvscrGetClipRight(object) { return kvscrClip(object).right; }
function kvscrGetImageSrc(object) { var e = kvscrObject(object); return e ? e.src : ""; }
function kvscrGetImageLowSrc(object) { var e = kvscrObject(object); return e ? (e.getAttribute("lowsrc") || "") : ""; }

/* Set Property */
function kvscrSetTop(object, top) { var e = kvscrObject(object); if (e) kvscrMoveTo(object, e.offsetLeft, top); }
function kvscrSetLeft(object, left) { var e = kvscrObject(object); if (e) kvscrMoveTo(object, left, e.offsetTop); }
function kvscrSetPosition(object, top, left) { kvscrMoveTo(object, left, top); }
function kvscrSetClipTop(object, value) { var c = kvscrClip(object); c.top = kvscrPixels(value); kvscrSetClip(object, c); }
function kvscrSetClipBottom(object, value) { var c = kvscrClip(object); c.bottom = kvscrPixels(value); kvscrSetClip(object, c); }
function kvscrSetClipLeft(object, value) { var c = kvscrClip(object); c.left = kvscrPixels(value); kvscrSetClip(object, c); }
function kvscrSetClipRight(object, value) { var c = kvscrClip(object); c.right = kvscrPixels(value); kvscrSetClip(object, c); }
function kvscrSetBGColor(object, color) { var s = kvscrStyle(object); if (s) s.backgroundColor = color; }
function kvscrSetImageSrc(object, src) { var e = kvscrObject(object); if (e && src !== undefined) e.src = src; }
function kvscrSetImageLowSrc(object, src) { var e = kvscrObject(object); if (e && src !== undefined) e.setAttribute("lowsrc", src); }

/* Location */
function kvscrSetLocation(object, url) { kvscrWindow(object).location.href = url; }

/* Dialog */
function kvscrAlert(object, message) { window.alert(message); }
function kvscrConfirmation(object, message) { return window.confirm(message); }
function kvscrPrompt(object, message, value) { return window.prompt(message, value === undefined ? "" : value); }

/* Window */
function kvscrSetStatus(object, status) { kvscrWindow(object).status = status; }
function kvscrResizeTo(object, width, height) { kvscrWindow(object).resizeTo(kvscrPixels(width), kvscrPixels(height)); }
function kvscrResizeBy(object, width, height) { kvscrWindow(object).resizeBy(kvscrPixels(width), kvscrPixels(height)); }
function kvscrRepositionTo(object, top, left, width, height) {
  var w = kvscrWindow(object);
  w.moveTo(kvscrPixels(left), kvscrPixels(top));
  w.resizeTo(kvscrPixels(width), kvscrPixels(height));
}
function kvscrRepositionBy(object, top, left, width, height) {
  var w = kvscrWindow(object);
  w.moveBy(kvscrPixels(left), kvscrPixels(top));
  w.resizeBy(kvscrPixels(width), kvscrPixels(height));
}
function kvscrScrollTo(object, x, y) { kvscrWindow(object).scrollTo(kvscrPixels(x), kvscrPixels(y)); }
function kvscrScrollBy(object, x, y) { kvscrWindow(object).scrollBy(kvscrPixels(x), kvscrPixels(y)); }
function kvscrClose(object) { kvscrWindow(object).close(); }
function kvscrFocus(object) { var e = kvscrObject(object); (e && e.focus ? e : kvscrWindow(object)).focus(); }
function kvscrBlur(object) { var e = kvscrObject(object); (e && e.blur ? e : kvscrWindow(object)).blur(); }
function kvscrGetOpener(object) { return kvscrWindow(object).opener; }
function kvscrGetName(object) { return kvscrWindow(object).name; }
function kvscrSetName(object, name) { kvscrWindow(object).name = name; }
function kvscrOpenNew(object) {
  var opened = window.open("", object || "_blank");
  if (opened && object) kvscrWindows[object] = opened;
  return opened;
}
function kvscrSendMessage(object, message) {
  var w = kvscrWindow(object);
  if (w.postMessage) w.postMessage(message, "*");
}

/* Browser */
function kvscrCheckBrowser(object) {
  var agent = navigator.userAgent;
  return !object || agent.indexOf(object) >= 0;
}

/* Custom */
function kvscrCustom(object) {
  if (typeof window[object] === "function") return window[object]();
}
