// Start-up of the manual page: the theme and the embedded mark come from the
// page's address ("?theme=dark&embedded=1"), before the page is drawn, so it
// never flashes in the wrong colours. The program switches the theme of a
// page already shown through twSetTheme.
(function () {
  "use strict";
  var themes = ["light", "blueprint", "dark"];
  var root = document.documentElement;
  function setTheme(name) {
    if (themes.indexOf(name) < 0) name = "blueprint";
    themes.forEach(function (t) { root.classList.remove("theme-" + t); });
    root.classList.add("theme-" + name);
  }
  var query = new URLSearchParams(window.location.search);
  setTheme(query.get("theme") || "blueprint");
  if (query.get("embedded") === "1") root.classList.add("embedded");
  window.twSetTheme = setTheme;
})();
