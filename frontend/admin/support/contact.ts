// The contact channels: the installation's support address once one is set, otherwise a note
// that the channel is coming.
import { SUPPORT_EMAIL } from '@/settings';

export const COMING_SOON = 'Έρχεται σύντομα';

export interface ContactChannel {
  kind: 'phone' | 'email' | 'address';
  icon: string;
  text: string;
  href: string;
}

const EMAIL_SHAPE = /^[^@\s]+@[^@\s]+\.[^@\s]+$/;

export function contactChannels(supportEmail: unknown = SUPPORT_EMAIL): ContactChannel[] {
  const email = typeof supportEmail === 'string' ? supportEmail.trim() : '';
  const mail = EMAIL_SHAPE.test(email) ? { text: email, href: `mailto:${email}` } : { text: COMING_SOON, href: '#' };
  return [
    { kind: 'phone', icon: 'lucide:phone', text: COMING_SOON, href: '#' },
    { kind: 'email', icon: 'lucide:mail', ...mail },
    { kind: 'address', icon: 'lucide:map-pin', text: COMING_SOON, href: '#' },
  ];
}
