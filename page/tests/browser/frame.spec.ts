import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { expect, test } from './fixtures';
import { serveBuiltPage } from './static-server';

const buildDir = join(dirname(fileURLToPath(import.meta.url)), '../../../build');

test('the built page starts under the launcher\'s content security policy', async ({ page }) => {
  const server = await serveBuiltPage(buildDir, { policy: true });
  try {
    const violations: string[] = [];
    page.on('console', (message) => {
      if (/Content Security Policy/i.test(message.text())) violations.push(message.text());
    });
    page.on('pageerror', (error) => violations.push(String(error)));
    const response = await page.goto(server.url + '/');
    expect(response?.headers()['content-security-policy']).toMatch(/script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='$/);
    await expect(page).toHaveTitle('Tarq Velmora Launcher');
    await expect(page.locator('meta[name="description"]')).toHaveAttribute(
      'content',
      'Your yard awaits. Install, update, and play Tarq Velmora.'
    );
    await expect(page.locator('.launcher-login')).toBeVisible();
    expect(violations).toEqual([]);
  } finally {
    await server.close();
  }
});

test('an address outside the one screen shows the router\'s error view', async ({ page, pageUrl }) => {
  await page.goto(pageUrl + 'some/deep/path');
  await expect(page.locator('h1')).toHaveText('404');
  await expect(page.locator('h1 + p')).toHaveText('Not Found');
  await expect(page.locator('main.command-center')).toHaveCount(0);
});
