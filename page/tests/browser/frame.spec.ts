import { expect, test } from './fixtures';

test('the built page starts in design preview', async ({ page, pageUrl }) => {
  await page.goto(pageUrl);
  await expect(page).toHaveTitle('Tarq Velmora Launcher');
  await expect(page.locator('main.command-center')).toBeAttached();
});
