// The clean-up itself is checked in a real web view (tests/e2e/shell-rest.e2e.ts); the test DOM
// here cannot run the purifier faithfully.
import { describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import { NOTICE_PURIFY_OPTIONS, sanitizeNoticeHtml } from './sanitize';
import NoticeMessage from './NoticeMessage.vue';

describe('notice messages', () => {
  it('hands the purifier inline tags only and no attributes', () => {
    const sanitize = vi.fn(() => 'clean');
    expect(sanitizeNoticeHtml('<b x="1">Α</b>', { isSupported: true, sanitize } as never)).toBe('clean');
    expect(sanitize).toHaveBeenCalledWith('<b x="1">Α</b>', NOTICE_PURIFY_OPTIONS);
    expect(NOTICE_PURIFY_OPTIONS.ALLOWED_ATTR).toEqual([]);
    expect(NOTICE_PURIFY_OPTIONS.ALLOWED_TAGS).not.toEqual(expect.arrayContaining(['a']));
    for (const tag of ['script', 'img', 'a', 'iframe', 'style', 'svg', 'div', 'p']) expect(NOTICE_PURIFY_OPTIONS.ALLOWED_TAGS).not.toContain(tag);
  });

  it('without a usable purifier the whole text is escaped', () => {
    expect(sanitizeNoticeHtml('<b>Α</b> & "Β"', { isSupported: false, sanitize: vi.fn() } as never)).toBe('&lt;b&gt;Α&lt;/b&gt; &amp; &quot;Β&quot;');
  });

  it('the component draws what the clean-up returns, and nothing for no message', () => {
    expect(mount(NoticeMessage, { props: { message: 'απλό κείμενο' } }).text()).toBe('απλό κείμενο');
    expect(mount(NoticeMessage, { props: { message: null } }).text()).toBe('');
  });
});
