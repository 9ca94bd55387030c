/*
 * A virtual clock for page scripts: setTimeout/clearTimeout that fire only when
 * the test advances time, with the promise jobs of each timer settled before
 * the next fires, so a timeline can be checked to the millisecond.
 */
"use strict";

const settle = () => new Promise((resolve) => setImmediate(resolve));

class VirtualClock {
  constructor() {
    this.now = 0;
    this.timers = [];
    this.nextId = 1;
    this.setTimeout = (fn, ms = 0) => {
      const id = this.nextId++;
      this.timers.push({ id, at: this.now + Math.max(0, Number(ms) || 0), fn });
      return id;
    };
    this.clearTimeout = (id) => {
      this.timers = this.timers.filter((t) => t.id !== id);
    };
  }

  get pending() {
    return this.timers.length;
  }

  // Runs every timer due up to now + ms, in time order.
  async advance(ms) {
    const target = this.now + ms;
    await settle();
    for (;;) {
      const due = this.timers.filter((t) => t.at <= target).sort((a, b) => a.at - b.at || a.id - b.id)[0];
      if (!due) break;
      this.timers = this.timers.filter((t) => t !== due);
      this.now = due.at;
      due.fn();
      await settle();
    }
    this.now = target;
  }

  // Advances until `predicate` holds, one timer at a time; fails after `limit` ms.
  async until(predicate, limit = 60000) {
    const end = this.now + limit;
    await settle();
    while (!predicate()) {
      const next = this.timers.map((t) => t.at).sort((a, b) => a - b)[0];
      if (next === undefined || next > end) throw new Error(`condition not reached by ${end} ms`);
      await this.advance(next - this.now);
    }
  }
}

module.exports = { VirtualClock };
