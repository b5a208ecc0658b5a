// The page's entry: it sends the window's first reads, then loads the page. The reads go out before
// the page's script (most of it the UI libraries) has been compiled, so the store answers while that
// happens; the build links the page's script and styles beside this one.
import { startFirstReads } from './data/firstReads';

startFirstReads();
void import('./page');
