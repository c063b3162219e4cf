// Pages of the maker's public web site (the knowledge-base window shows them).
import type { RouteModule } from '../http';

const page = (title: string) =>
  `<!doctype html><html lang="el"><head><meta charset="utf-8"><title>${title}</title></head>` +
  `<body><h1>${title}</h1></body></html>`;

export const siteRoutes: RouteModule = (add) => {
  add('GET', '/site', () => ({ status: 200, html: page('Tabulexa - Γνωσιακή Βάση') }));
  add('GET', '/site/terms-of-use', () => ({ status: 200, html: page('Όροι χρήσης') }));
  add('GET', '/site/privacy-policy', () => ({ status: 200, html: page('Πολιτική απορρήτου') }));
};
