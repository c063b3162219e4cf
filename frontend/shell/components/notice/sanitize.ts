// Notice texts of the web service may carry a little inline markup; nothing else is kept.
import DOMPurify from 'dompurify';

export const NOTICE_TAGS = ['b', 'strong', 'i', 'em', 'u', 's', 'small', 'mark', 'code', 'br', 'span', 'sub', 'sup'];

/** Options of the clean-up: inline tags only, no attributes at all, the text of anything else kept. */
export const NOTICE_PURIFY_OPTIONS = { ALLOWED_TAGS: NOTICE_TAGS, ALLOWED_ATTR: [] as string[], KEEP_CONTENT: true };

function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

/** The text with only inline tags and no attributes; without a usable DOM, the whole text escaped. */
export function sanitizeNoticeHtml(html: string, purifier: Pick<typeof DOMPurify, 'isSupported' | 'sanitize'> = DOMPurify): string {
  if (!purifier.isSupported) return escapeHtml(html);
  return String(purifier.sanitize(html, NOTICE_PURIFY_OPTIONS));
}

const ENTITIES: Record<string, string> = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#39;': "'", '&nbsp;': ' ' };

/** The words of a notice without its markup, for places that show plain text (toasts). */
export function noticeText(html: string): string {
  return String(html ?? '')
    .replace(/<br\s*\/?>/gi, ' ')
    .replace(/<[^>]*>/g, '')
    .replace(/&(amp|lt|gt|quot|#39|nbsp);/g, (entity) => ENTITIES[entity])
    .replace(/\s+/g, ' ')
    .trim();
}
