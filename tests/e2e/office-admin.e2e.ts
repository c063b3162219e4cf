// The office's pages in the real program: updates, account, office details, users, notifications
// and calendar, against the stand-in web service and the fixture ledger.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { sleep, waitFor } from './harness';
import { currentPath, inApp, pageQueries, storeState } from './frontend/app';
import { startLedgerScene, type LedgerScene } from './frontend/ledger';
import { VERSIONS_KEY } from '../../devtools/service/routes/versions';
import { CALENDAR_KEY } from '../../devtools/service/routes/calendar';

let scene: LedgerScene;

beforeAll(async () => {
  scene = await startLedgerScene({ online: true });
}, 240_000);
afterAll(async () => {
  await scene?.stop();
});

const { exec, has, texts } = pageQueries(() => scene.program);

const click = (css: string): Promise<void> => scene.program.click(css);

async function go(path: string, ready: string): Promise<void> {
  await inApp(scene.program, 'await router.push(arguments[0]);', [path]);
  await waitFor(async () => (await has(ready)) || undefined, `${ready} on ${path}`, 30_000, 200);
}

async function shot(name: string): Promise<void> {
  await sleep(600);
  await scene.program.pageScreenshot(name);
}

const release = (n: number) => ({
  id: n, version: `0.${n}.0`, pub_date: `2026-${String(n).padStart(2, '0')}-01T10:00:00Z`,
  notes: JSON.stringify({ title: `Έκδοση 0.${n}`, description: 'Βελτιώσεις και διορθώσεις', items: ['Ταχύτερη φόρτωση', 'Νέες αναφορές'] }),
});

describe('updates', () => {
  it('shows the history with the installed and latest releases, and the button asks the updater', async () => {
    scene.service.state.collections.set(VERSIONS_KEY, [9, 8, 7, 6, 5, 4].map(release));
    await go('/updates', '[data-slot=release]');
    expect(await texts('[data-slot=release-version]')).toEqual(['0.9.0', '0.8.0', '0.7.0', '0.6.0', '0.5.0']);
    expect(await texts('[data-slot=latest-badge]')).toEqual(['Τελευταία']);
    expect(await texts('[data-slot=installed-badge]')).toEqual(['Εγκατεστημένη']);
    expect(await texts('[data-slot=page-number]')).toEqual(['1', '2']);
    await shot('office-admin-updates');
    const asked = scene.service.state.requests.length;
    await click('[data-slot=update-button]');
    await waitFor(async () => scene.service.state.requests.slice(asked).some((r) => r.path.startsWith('/api/app-versions/linux/')) || undefined, 'the updater\'s check', 20_000, 200);
    await waitFor(async () => !(await exec<boolean>('return document.querySelector("[data-slot=update-button]").disabled')) || undefined, 'the button free again', 20_000, 200);
    await click('[data-slot=changelog-pagination] button:nth-child(4)');
    await waitFor(async () => (await texts('[data-slot=release-version]')).join() === '0.4.0' || undefined, 'page 2', 20_000, 200);
    expect(await has('[data-slot=latest-badge]')).toBe(false);
  });
});

describe('account and office', () => {
  it('the account page shows the user and its password sheet asks for every field', async () => {
    await go('/account', '[data-slot=account-view]');
    expect(await texts('[data-slot=account-name], [data-slot=detail-role]')).toEqual(['Μαρία Παπαδοπούλου', 'Διαχειριστής']);
    await click('[data-slot=change-password]');
    await waitFor(async () => (await has('[data-slot=password-sheet] [data-field-error=password]')) || undefined, 'the password sheet', 10_000, 100);
    await shot('office-admin-password-sheet');
    await scene.program.tool('xdotool', ['key', 'Escape']);
    await waitFor(async () => !(await has('[data-slot=password-sheet]')) || undefined, 'the sheet closed', 10_000, 100);
  });

  it('the office page saves a new telephone', async (context) => {
    if (!(await inApp<boolean>(scene.program, 'return router.hasRoute("office");'))) context.skip();
    await go('/settings/office', '[data-slot=office-view]');
    await click('[data-slot=edit-office]');
    await waitFor(async () => (await has('[data-slot=office-sheet] input[name=phone]')) || undefined, 'the office sheet', 10_000, 100);
    await exec('const i = document.querySelector("[data-slot=office-sheet] input[name=phone]"); i.value = "2109876543"; i.dispatchEvent(new Event("input"));');
    await click('[data-slot=save-office]');
    await waitFor(async () => !(await has('[data-slot=office-sheet]')) || undefined, 'the sheet closed after saving', 20_000, 200);
    expect(scene.service.state.offices.get(7)?.phone).toBe('2109876543');
    expect(await texts('[data-slot=office-detail-value]')).toContain('2109876543');
    await shot('office-admin-office');
  });
});

describe('users', () => {
  it('edits a user from its row menu and deletes another after confirming', async (context) => {
    if (!(await inApp<boolean>(scene.program, 'return router.hasRoute("users");'))) context.skip();
    await go('/settings/users', '[data-slot=user-row]');
    expect(await texts('[data-slot=user-permissions]')).toEqual(['12 / 12', '2 / 12']);
    await shot('office-admin-users');
    await click('[data-slot=user-row]:nth-of-type(2) [data-slot=user-actions]');
    await waitFor(async () => (await has('[data-action=edit]')) || undefined, 'the row menu', 10_000, 100);
    await click('[data-action=edit]');
    await waitFor(async () => (await has('[data-slot=user-sheet] input[name=name]')) || undefined, 'the edit sheet', 10_000, 100);
    await exec('const i = document.querySelector("[data-slot=user-sheet] input[name=name]"); i.value = "Γιώργος Ν. Νικολάου"; i.dispatchEvent(new Event("input"));');
    await click('[data-slot=save-user]');
    await waitFor(async () => scene.service.state.users.get(2)?.name === 'Γιώργος Ν. Νικολάου' || undefined, 'the update', 20_000, 200);
    await waitFor(async () => (await texts('[data-slot=user-name]')).includes('Γιώργος Ν. Νικολάου') || undefined, 'the row changed', 10_000, 200);

    await sleep(400);
    await click('[data-slot=user-row]:nth-of-type(2) [data-slot=user-actions]');
    await waitFor(async () => (await has('[data-action=delete]')) || undefined, 'the row menu again', 10_000, 100);
    await click('[data-action=delete]');
    await waitFor(async () => (await has('[data-slot=confirm-delete]')) || undefined, 'the confirmation', 10_000, 100);
    await click('[data-slot=confirm-delete]');
    await waitFor(async () => (await texts('[data-slot=user-name]')).length === 1 || undefined, 'the row gone', 20_000, 200);
    expect(scene.service.state.users.has(2)).toBe(false);
  });
});

describe('notifications and calendar', () => {
  const today = new Date().toISOString().slice(0, 10);
  const message = 'Ο στόχος του CMPCODE-1 <b onclick="document.title=1">έχει επιτευχθεί</b><script>document.title="x"</script>';

  beforeAll(async () => {
    scene.service.state.collections.set('targets', [{
      id: 41, office_id: 7, CMPCODE: 1, name: 'Τζίρος', type: 'thresholded', field: 'current_year_turnover', value: '-1', is_smaller: false,
      notifications: [
        { id: 51, target_id: 41, title: 'Τζίρος άνω του μηδενός', message, is_achieve: true, is_active: true, notify_from: today },
        { id: 52, target_id: 41, title: 'Τζίρος όχι άνω του μηδενός', message: message.replace('έχει επιτευχθεί', 'δεν έχει επιτευχθεί'), is_achieve: false, is_active: true, notify_from: today },
      ],
    }]);
    const ics = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'BEGIN:VEVENT', 'UID:vat-1', `DTSTART;VALUE=DATE:${today.replaceAll('-', '')}`,
      `DTEND;VALUE=DATE:${today.replaceAll('-', '')}`, 'SUMMARY:Προθεσμία ΦΠΑ', 'END:VEVENT', 'END:VCALENDAR'].join('\r\n');
    // a record the calendar cannot read stands beside the good one
    scene.service.state.collections.set(CALENDAR_KEY, [{ ics_data: 'BEGIN:VCALENDAR\r\nNOT A LINE\r\nEND:VCALENDAR' }, { ics_data: ics }]);
    await inApp(scene.program, `await store('targets').loadTargets(); await store('targets').checkAllTargets();`);
  });

  it('the notifications page lists the fired notification and shows its message cleaned', async () => {
    await go('/notifications', '[data-slot=notifications-view]');
    expect(await texts('[data-slot=achieved-card] [data-slot=notification] button')).toEqual(['Τζίρος άνω του μηδενός']);
    expect(await texts('[data-slot=missed-card] [data-slot=empty]')).toEqual(['Δεν υπάρχουν μη επιτευγμένες ειδοποιήσεις']);
    await click('[data-slot=notification] button');
    await waitFor(async () => (await has('[data-slot=notification-message]')) || undefined, 'the opened entry', 10_000, 100);
    const html = await exec<string>('return document.querySelector("[data-slot=notification-message]").innerHTML');
    expect(html).not.toMatch(/onclick|script/);
    expect(html).toContain('<b>');
    await shot('office-admin-notifications');
    await click('[data-slot=recheck]');
    await waitFor(async () => (await exec<string>('return document.body.textContent')).includes('Επιτυχής επανέλεγχος στόχων') || undefined, 'the re-check notice', 10_000, 100);
  });

  it('the calendar shows the feed\'s event and the notifications on today\'s cell', async () => {
    await go('/calendar', '.sx__month-grid-event, .sx__event');
    await waitFor(async () => (await texts('.sx__month-grid-event, .sx__event')).length >= 2 || undefined, 'the events drawn', 20_000, 200);
    const titles = (await texts('.sx__month-grid-event, .sx__event')).join(' | ');
    expect(titles).toContain('Προθεσμία ΦΠΑ');
    expect(titles).toMatch(/Τζίρος/);
    expect((await exec<string>('return document.body.textContent')).includes('Ορισμένα γεγονότα δεν εμφανίζονται')).toBe(true);
    const heading = await exec<string>('return document.querySelector(".sx__range-heading").textContent');
    expect(heading).toBe(new Intl.DateTimeFormat('el-GR', { month: 'long', year: 'numeric' }).format(new Date()));
    await shot('office-admin-calendar');
    await click('.sx__date-input-chevron-wrapper');
    await waitFor(async () => (await has('.sx__date-picker-popup')) || undefined, 'the date pop-up', 10_000, 100);
    // the pop-up's month chevrons carry their text inside, the rest as aria-label
    expect(await exec<string[]>('return [...document.querySelectorAll(".sx__date-picker-popup [aria-label], .sx__date-input-chevron-wrapper")].map((e) => e.getAttribute("aria-label")).concat([...document.querySelectorAll(".sx__date-picker-popup .sx__chevron")].map((e) => e.textContent.trim())).filter(Boolean)'))
      .toEqual(expect.arrayContaining(['Επιλογή ημερομηνίας', 'Προηγούμενος μήνας', 'Επόμενος μήνας']));
    // every day is read out as its own date
    const dayLabels = await exec<string[]>('return [...document.querySelectorAll(".sx__date-picker__day")].map((b) => b.getAttribute("aria-label"))');
    expect([dayLabels.length >= 28, new Set(dayLabels).size]).toEqual([true, dayLabels.length]);
    expect(dayLabels).toContain(new Intl.DateTimeFormat('el-GR', { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' }).format(new Date()));
    const [popupBottom, shownBottom] = await exec<number[]>(`const p = document.querySelector(".sx__date-picker-popup").getBoundingClientRect();
      const c = document.querySelector(".sx__calendar").getBoundingClientRect();
      const probe = document.elementFromPoint(p.left + p.width / 2, p.bottom - 4);
      return [p.bottom, probe && probe.closest(".sx__date-picker-popup") ? p.bottom : -1, c.bottom];`);
    expect(shownBottom).toBe(popupBottom);
    await shot('office-admin-calendar-date-popup');
    await click('[data-slot=calendar-view] .sx__range-heading');
    await waitFor(async () => !(await has('.sx__date-picker-popup')) || undefined, 'the date pop-up closed', 10_000, 100);
    await click('.sx__month-grid-event, .sx__event');
    await waitFor(async () => (await has('[data-slot=event-card]')) || undefined, 'the event card', 10_000, 100);
    await shot('office-admin-calendar-card');
    expect(await currentPath(scene.program)).toBe('/calendar');
    expect((await storeState<{ calendarData: string | null }>(scene.program, 'calendarStore')).calendarData).toContain('Προθεσμία ΦΠΑ');
  });
});
