import { test as base, expect } from '@playwright/test';
import { fileURLToPath } from 'node:url';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { serveBuiltPage } from './static-server';

const here = dirname(fileURLToPath(import.meta.url));
export const screenshotDir = join(here, '../../../out/page-screenshots');
mkdirSync(screenshotDir, { recursive: true });

export const test = base.extend<{ pageUrl: string }, { server: { url: string } }>({
  server: [
    async ({}, use) => {
      const server = await serveBuiltPage(join(here, '../../../build'));
      await use(server);
      await server.close();
    },
    { scope: 'worker' }
  ],
  pageUrl: async ({ server, context }, use) => {
    // Nothing leaves the machine: every request outside the test server is
    // answered here with a stub page.
    await context.route(
      (url) => url.host !== new URL(server.url).host,
      (route) => route.fulfill({ status: 200, contentType: 'text/html', body: '<p>outside</p>' })
    );
    await use(server.url + '/');
  }
});

export { expect };
