// Evaluates the package's polkit rule as polkitd would and checks what it grants, case by case.
// Usage: node polkit_rule_test.js <rule file>; exits non-zero on the first wrong answer.
"use strict";
const fs = require("fs");
const vm = require("vm");

const Result = { YES: "yes", NO: "no", AUTH_ADMIN: "auth_admin", NOT_HANDLED: null };
const rules = [];
const polkit = { Result, addRule: (f) => rules.push(f), log: () => {} };
vm.runInNewContext(fs.readFileSync(process.argv[2], "utf8"), { polkit });
if (rules.length !== 1) throw new Error("expected one rule, got " + rules.length);

// polkitd asks the rules in order; the first answer other than NOT_HANDLED wins.
function decide(actionId, user, groups) {
    const action = { id: actionId, lookup: () => undefined };
    const subject = { user, local: true, active: true, isInGroup: (g) => groups.includes(g) };
    for (const rule of rules) {
        const answer = rule(action, subject);
        if (answer !== undefined && answer !== null) return answer;
    }
    return null; // polkit's own defaults apply
}

const cases = [
    // action, user, groups, expected, why
    ["org.freedesktop.login1.power-off", "alice", ["alice", "kestrava"], "yes", "the desk user powers off"],
    ["org.freedesktop.login1.power-off-multiple-sessions", "alice", ["kestrava"], "yes",
     "while another user is logged in"],
    ["org.freedesktop.login1.power-off-ignore-inhibit", "alice", ["kestrava"], "yes",
     "while another user's inhibitor is held"],
    ["org.freedesktop.login1.power-off", "bob", ["bob", "sudo"], null, "anyone else: polkit's defaults"],
    ["org.freedesktop.login1.power-off-ignore-inhibit", "bob", ["bob"], null, "anyone else: polkit's defaults"],
    ["org.freedesktop.login1.reboot", "alice", ["kestrava"], null, "no reboot"],
    ["org.freedesktop.login1.reboot-multiple-sessions", "alice", ["kestrava"], null, "no reboot"],
    ["org.freedesktop.login1.suspend", "alice", ["kestrava"], null, "no suspend"],
    ["org.freedesktop.login1.power-off-extra", "alice", ["kestrava"], null, "exact action names only"],
    ["org.freedesktop.systemd1.manage-units", "alice", ["kestrava"], null, "nothing of systemd itself"],
];

let failed = 0;
for (const [action, user, groups, expected, why] of cases) {
    const got = decide(action, user, groups);
    const ok = got === expected;
    if (!ok) failed++;
    console.log(`${ok ? "ok  " : "FAIL"} ${action} for ${user}: ${got} (${why})`);
}
process.exit(failed ? 1 : 0);
