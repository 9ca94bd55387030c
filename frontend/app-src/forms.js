/*
 * Forms whose submission is an action of the page: the browser's own
 * submission never happens, and the action runs through `withButton` with
 * the form's submit button. The web view's required-field check still runs
 * first, so an incomplete form never reaches the action.
 */

import { $, withButton } from "./ui.js";

export function onSubmit(formId, work) {
  const form = $(formId);
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    withButton(form.querySelector('button[type="submit"]'), work);
  });
}
