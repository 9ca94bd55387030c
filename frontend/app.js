"use strict";

(function () {
})();
