/*
 * Keepsakes without the page: the badges with their texts and fixed orders,
 * which earned badge fills each card, the meeting modal's texts, and which
 * pending first meeting comes next.
 */

export const BADGES = Object.freeze({
  welcome: { title: "初来乍到", description: "自己的邮局开张啦" },
  first_delivery: { title: "我的第一封信", description: "第一次派Bimo成功签收" },
  first_meeting: { title: "初遇", description: "我们成为Bimo友啦" },
  first_pair_letter: { title: "第一封共同Bimo信", description: "我们第一次收到彼此的一句话" },
  two_way_mail: { title: "有来有往", description: "你我都派出过Bimo" },
  lucky_friendship: { title: "Lucky Friendship", description: "5% 稀有初遇，只属于我们" },
});

// Cards are drawn in these orders, earned or not.
export const personalBadges = Object.freeze(["welcome", "first_delivery"]);
export const sharedBadges = Object.freeze(["first_meeting", "first_pair_letter", "two_way_mail", "lucky_friendship"]);

export const TEXTS = Object.freeze({
  locked: "尚未解锁",
  earnedJoin: " · ",
  noFriendships: "还没有共同纪念。添加第一位Bimo友后，就会有属于你们的「初遇」。",
  withFriend: " 我和 ",
  since: " · 相识于 ",
  replay: "回看初遇 · 保存纪念",
  // The name begins with the visible words, then says more.
  replayAbout: "重新观看初遇并主动保存纪念卡",
  noAlbum: "这段友情还没有可回看的初遇纪念",
  ackFailed: "初遇已关闭，但展示回执未同步；联网后会重试。",
  badFriendship: "服务器返回异常",
});

const list = (value) => (Array.isArray(value) ? value : []);

// The personal badges of a badge reply: its own list, else the user-type ones.
export function personalOf(reply) {
  if (reply && Array.isArray(reply.personal)) return reply.personal;
  return list(reply && reply.achievements).filter((item) => item && item.type === "user");
}

export function friendshipsOf(reply) {
  return list(reply && reply.friendships);
}

// The first earned badge of `key` in `earned`, or null.
export function earnedBadge(earned, key) {
  return list(earned).find((item) => item && item.badge === key) || null;
}

// An entry that cannot be drawn: its friend or its badge list is missing.
export function drawableFriendship(entry) {
  return Boolean(entry && entry.friend && typeof entry.friend === "object" && Array.isArray(entry.achievements));
}

const MEET_TEXTS = {
  kind: { lucky: "✦ LUCKY FRIENDSHIP · RARE", normal: "FIRST MEETING" },
  title: {
    replay: { lucky: "重温幸运的第一次见面！", normal: "重温那次初遇" },
    first: { lucky: "你们解锁了幸运Bimo友！", normal: "你们成为Bimo友啦！" },
  },
  desc: { lucky: "只有 5% 的初遇会获得这枚共同勋章。", normal: "以后每天，都可以派一只Bimo去找 TA。" },
};

export function meetTexts(lucky, replay) {
  const variant = lucky ? "lucky" : "normal";
  return {
    kind: MEET_TEXTS.kind[variant],
    title: MEET_TEXTS.title[replay ? "replay" : "first"][variant],
    desc: MEET_TEXTS.desc[variant],
  };
}

// The first pending meeting with an id not shown during this page's life.
export function nextPendingMeet(reply, shown) {
  return list(reply && reply.events).find((event) => event && event.id && !shown.has(event.id)) || null;
}
